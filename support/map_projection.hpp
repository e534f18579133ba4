#pragma once
// Map projection: latitude and longitude (degrees) to fractional grid
// coordinates (x eastward, y northward) and back, for the four projections of
// the land-grid static file:
//
//   "ME" Mercator, true at truelat1            dx in km
//   "CE" plain latitude-longitude grid         dx in degrees
//   "LC" Lambert conformal, one or two true latitudes  dx in km
//   "ST" polar stereographic, true at truelat1 dx in km
//
// The grid is placed by one reference point (ref_lat, ref_lon) whose grid
// coordinates are (ref_x, ref_y). Only the first two characters of the code
// count, compared case-sensitively.
//
// The 4-byte routines compute in float with float constants, the 8-byte
// variant in double with the float constants widened, so that results match
// those of grids set up with the same values elsewhere.
//
// Both the main program (placing gauges on the routing grid) and the tools
// (placing points given by latitude and longitude) use these routines.
// Where the two descriptions of the formulas group a product differently,
// the forward projection follows one grouping throughout:
//   LC and ST  x = ref_x + (A*B - A1*B1), the two point terms differenced
//              first, with A = -tan(angle) and B = -sqrt(r^2 / (A^2 + 1));
//   ME         y = ref_y + (C*ln tan(...) + C*ln(...)) / dx;
//   ST         r = tan(...) * (R / dx) * K.
// The other grouping differs only in the last bits of a float.
//
// The forward routines never fail: an unknown code leaves x and y as they
// were. The inverse, on an unknown code, writes "Unrecognized project:  " and
// the code and ends the program (through the installed fatal-stop hook).
// Degenerate inputs (dx 0, a true latitude at a pole) give the infinities or
// NaNs of the formulas.

#include <string_view>

namespace tavren {

// Cone factor of the Lambert conformal projection for true latitudes t1, t2
// (degrees) and hemisphere sign h (+1 or -1).
void lccone(float truelat1, float truelat2, int hemisphere, float &cone);
void lccone8(double truelat1, double truelat2, int hemisphere, double &cone);

// Forward: (lat, lon) to (x, y).
void lltoxy_generic(float lat, float lon, float &x, float &y, std::string_view proj, float dx,
                    float ref_lat, float ref_lon, float ref_x, float ref_y, float stand_lon,
                    float truelat1, float truelat2);
void lltoxy_generic8(double lat, double lon, double &x, double &y, std::string_view proj, double dx,
                     double ref_lat, double ref_lon, double ref_x, double ref_y, double stand_lon,
                     double truelat1, double truelat2);

// Inverse: (x, y) to (lat, lon), longitude brought into -180..180.
void xytoll_generic(float x, float y, float &lat, float &lon, std::string_view proj, float dx,
                    float ref_lat, float ref_lon, float ref_x, float ref_y, float stand_lon,
                    float truelat1, float truelat2);

} // namespace tavren
