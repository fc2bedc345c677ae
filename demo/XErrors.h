// X11 errors that the window layer may safely let pass.
#pragma once

// SDL wakes its event wait by sending a message to one of our windows from a second
// connection. When that window is destroyed at the same moment, the server answers with
// BadWindow, which Xlib's default handler turns into exit(1). Lets exactly that error pass
// and hands every other one to the handler that was there before. Call before the window
// system starts; it does no harm where X11 is not used.
void LetSendsToVanishedWindowsPass();
