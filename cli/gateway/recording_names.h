#pragma once
// Which files of the gateway's recordings folder a browser may name: plain
// names only, so that no request can reach outside the folder.
//
// Pure functions but ListRecordings and MakeRecordingsFolder, which use the
// folder; any thread.
#include <string>
#include <vector>

// A plain file name ending in ".rec": letters, digits, '.', '-', '_', not
// starting with '.'; at most 100 characters. Nothing else names a recording.
bool IsRecordingName(const std::string& name);

// The same rules for the gateway's films, ending in ".mp4".
bool IsVideoName(const std::string& name);

// "gateway-YYYYMMDD-HHMMSS" (UTC) and the extension, with "-N" added when a
// file of that name is in the folder already.
std::string TimestampedName(const std::string& folder, const std::string& extension);

// Makes the folder when it is not there yet, and its parent (a lab keeps
// each handheld's recordings in a folder of the recordings folder).
void MakeRecordingsFolder(const std::string& folder);

// The recordings in the folder, sorted by name.
std::vector<std::string> ListRecordings(const std::string& folder);
