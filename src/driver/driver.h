// The tool's control flow: start-up, command line, usage text, the
// direct-then-recompress strategy, messages and the exit status.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Names of the stock profiles, in the profile manager's index order.
extern std::vector<std::string> g_vsProfiles;

// Appends the names of all stock profiles of version 8.0.
void LoadSystemProfiles(std::vector<std::string>& vsProfiles);

// Writes the usage text with the numbered profile list to standard output.
void PrintUsage();

// Takes the "-x" option off the front of the words when argv[1] begins
// with '-', and returns the profile index: the option's value when it names
// one of nProfileCount profiles, else the last one.
int TakeProfileOption(int& argc, char* argv[], std::size_t nProfileCount);

// The whole run; returns the exit status as the platform defines it (0, or
// the HRESULT of the fatal error) and ends the process with exit(-1) on a
// usage error.
int ReelknitMain(int argc, char* argv[]);
