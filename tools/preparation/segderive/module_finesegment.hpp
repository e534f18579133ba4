#pragma once
// The segment derivation: the gauging stations of "list.txt" matched to the
// channel nodes of "staticData.txt" (the main program's static-data output),
// every node draining through a station node marked, and the results written
// as text files in the working directory: "bucket_full_all.CSV",
// "bucket2_full.CSV", "out2.kml", "station_list.txt", "list_out.txt",
// "station.txt", "bucket.CSV", "bucket2.CSV", "maskedNode.txt" and the
// diagnostics "fort.61", "fort.65", "fort.66", "fort.56". Every file is
// written under a temporary name and renamed into place when complete.

#include <string>
#include <vector>

namespace module_finesegment {

struct State {
    int orderin = 0, orderin0 = 0, nsize = 0, numstation = 0, node0 = 0;
    std::vector<float> stationlat, stationlon;
    std::vector<std::string> sid;
    std::vector<int> orderstation1, orderstation2, stationind;
    std::vector<float> lat0, lon0;
    std::vector<int> order0, chanxi, chanyj, tonode, fromnode, masksave;
    struct Map {
        std::string geofile, project;
        float truelat1 = 0, truelat2 = 0, cen_lat = 0, cen_lon = 0, dxkm = 0, stand_lon = 0, dx = 0;
        float lat11 = 0, lon11 = 0;
        int ix = 0, jx = 0, aggfactor = 1;
        std::vector<int> nodegrid;
    } map;
};

extern State s;

void readlist();
void findstationindex();
void readmapinfo(int n, const std::vector<float> &lat, const std::vector<float> &lon);
void findseg();
// The nearest node of order omin..omax in the growing squares around (i0, j0).
int getcloseind(const std::vector<int> &grid, int i0, int j0, int ix, int jx, int omin, int omax);

// One row of the CSV family (85 characters).
std::string csv_row(int fid, float lon, float lat, int stn_id, int zom, int i, int j);

} // namespace module_finesegment
