#pragma once
// Which files of the gateway's recordings folder a browser may name: plain
// names only, so that no request can reach outside the folder.
//
// Pure functions but ListRecordings, which reads the folder; any thread.
#include <string>
#include <vector>

// A plain file name ending in ".rec": letters, digits, '.', '-', '_', not
// starting with '.'; at most 100 characters. Nothing else names a recording.
bool IsRecordingName(const std::string& name);

// The recordings in the folder, sorted by name.
std::vector<std::string> ListRecordings(const std::string& folder);
