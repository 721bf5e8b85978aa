// Every entry of a trace file as the trace file reader reads it back; a line that
// does not read back fails the calling test with its number and text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "link/trace_file_format.h"

namespace hostdeck::test {

inline std::vector<TraceFileEntry> ReadTraceEntries(const std::string& path) {
    std::ifstream in(path);
    std::vector<TraceFileEntry> entries;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        TraceFileEntry entry;
        std::string error;
        const TraceLineKind kind = ParseTraceFileLine(line, entry, error);
        EXPECT_NE(kind, TraceLineKind::Invalid) << "line " << number << ": " << error << "\n" << line;
        if (kind == TraceLineKind::Entry) entries.push_back(entry);
    }
    return entries;
}

}  // namespace hostdeck::test
