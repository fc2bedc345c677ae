// What `effects --help` says about the tool as a whole. The man page reads the same pieces,
// so the two cannot drift apart.
#pragma once

#include <string>
#include <vector>

// The tool in a few words, for the man page's NAME line.
extern const char* const ToolPurpose;

// The forms of the command line, as the overview's "usage:" lists them.
const std::vector<std::string>& UsageForms();

// What the tool reads and writes and what metadata travels, in the overview's lines.
const std::vector<std::string>& FilesText();

// The overview: the usage forms, FilesText and each command with its summary's first
// sentence.
std::string Overview();
