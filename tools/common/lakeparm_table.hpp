#pragma once
// The text lake table "LAKEPARM.TBL" as the main program reads it: a header
// line, then one line of twelve fixed-width fields per lake (140 characters):
// lake id I8; LkArea, LkMxH, WeirC, WeirL, WeirH, OrificeC, OrificeA,
// OrificeE F12.4; lat, long F12.6; elevation F12.3. Written by the reservoir
// tool (one line appended per run) and by the converter poolsheet. The main
// program reads the rows in free format, so a finite value too wide for its
// field (or filling it, after the first) is written whole after one blank,
// and its row is longer than 140 characters.

#include <string>

namespace tools_common {

struct LakeRow {
    int lake = 0;
    double LkArea = 0, LkMxH = 0, WeirC = 0, WeirL = 0, WeirH = 0, OrificeC = 0, OrificeA = 0,
           OrificeE = 0, lat = 0, lon = 0, elevation = 0;
};

// One blank, then the 121-character names line.
std::string lakeparm_header();
// The line of one lake: 140 characters unless a value needs more.
std::string lakeparm_line(const LakeRow &row);

} // namespace tools_common
