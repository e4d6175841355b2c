// Inside the stand-in: where the application-data folder is, for the services that keep
// files of their own in the program's data folder (the named mutex's lock and socket).
#pragma once

#include <string>

namespace platform::files {

// The application-data folder (UTF-8, no trailing "/"), as SHGetSpecialFolderPath gives it.
std::string AppDataFolder();
// Creates the folder and its missing parents, private to the user; true when it exists.
bool MakePrivateFolders(const std::string& path);

}  // namespace platform::files
