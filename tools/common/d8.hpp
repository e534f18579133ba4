#pragma once
// The D8 flow-direction codes of the routing-grid file's "FLOWDIRECTION"
// (j grows northward):
//
//    32  64  128        north-west  north  north-east
//    16   .    1        west          .          east
//     8   4    2        south-west  south  south-east

namespace tools_common {

// The cell (ni, nj) that cell (i, j) drains into by code; false for a value
// that is none of the eight codes. The caller tests whether it is on the grid.
inline bool d8_next(int code, int i, int j, int &ni, int &nj) {
    switch (code) {
    case 1:
        ni = i + 1, nj = j;
        return true;
    case 2:
        ni = i + 1, nj = j - 1;
        return true;
    case 4:
        ni = i, nj = j - 1;
        return true;
    case 8:
        ni = i - 1, nj = j - 1;
        return true;
    case 16:
        ni = i - 1, nj = j;
        return true;
    case 32:
        ni = i - 1, nj = j + 1;
        return true;
    case 64:
        ni = i, nj = j + 1;
        return true;
    case 128:
        ni = i + 1, nj = j + 1;
        return true;
    default:
        return false;
    }
}

} // namespace tools_common
