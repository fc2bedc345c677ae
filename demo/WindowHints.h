// Tells the window manager which of its window functions a window offers.
#pragma once

struct SDL_Window;

// Close (with the window menu), minimise and maximise, each on or off; moving is always
// allowed. Resizing is governed by the window's fixed size. Call before the window maps.
// Does nothing where the window system has no such hints.
void SetWindowFunctions(SDL_Window* Target, bool Close, bool Minimize, bool Maximize);

// Makes the window stand on its own in the task bar: transient for no other window. Call
// before the window maps.
void ShowOnTaskBar(SDL_Window* Target);
