#pragma once
// module_HYDRO_io: the reach table reader.
//
// In reach networks every reach property comes from one table, named by
// ROUTE_LINK_F, as a netCDF file or as a text file; the name decides which
// (netcdf_file_name). readlinksl reads it on the I/O process, derives the
// initial flows and a slope floor, and gives every process the block of
// reaches it owns (module_mpp_ReachLS); in the same call it reads the lake
// parameters when ROUTE_LAKE_F names a netCDF file and broadcasts them.
//
// Reach k of the network is the k-th entry of the table. Integers are 4-byte
// int, reals 4-byte float, whatever their stored type in a netCDF table.
//
// netCDF form: dimension linkDim; variables link, NHDWaterbodyComID
// (optional), to, lon, lat, alt, order, Qi, MusK, MusX, Length, n, So, ChSlp,
// BtmWdth, gages (optional, 15 characters per reach, read and not used). No
// reach type: every reach gets no_lake_reach (the lake mapping sets them all).
//
// Text form: a header line, then one free-format record of 16 values per
// reach (a record may run over several lines; values beyond the 16th on its
// last line are ignored): link, an unused integer, to, lon, lat, alt, TYPEL,
// order, Qi, MusK, MusX, Length, n, So, ChSlp, BtmWdth. No waterbody column.
//
// Where a form gives no waterbody identifier, a reach gets no_waterbody: it
// lies in no lake, so the lake mapping ties no lake to it.
//
// Initial flows (qlink, two columns): Qi in column 1 and 0 in column 2, except
// where Qi <= 0.001: then both columns hold derived_initial_flow(order, m), m
// the largest stream order of the table.

#include <istream>
#include <span>
#include <string>
#include <string_view>

#include "support/array.hpp"

namespace module_HYDRO_io {

// Waterbody identifier of a reach that lies in no waterbody, where the table
// gives none. Negative, so that it can never be taken for a lake (lakes that
// own reaches have positive identifiers).
inline constexpr int no_waterbody = -9999;

// Characters of a gauge name in the netCDF reach table.
inline constexpr std::size_t reach_gage_len = 15;

// True when a file name held in a 256-character field names a netCDF file:
// with its trailing blanks moved to the front, its last three characters are
// ".nc" (so "a.nc   " is netCDF; "a.NC", "a.nc.txt" and "nc" are not).
bool netcdf_file_name(std::string_view name);

// Initial flow of a reach of stream order `order` in a network whose largest
// order is maxorder: 20 (1 / (maxorder + 1 - order))^3 in 4-byte reals (20 for
// the largest order, 2.5 for the next, then about 0.741 and 0.3125).
float derived_initial_flow(int order, int maxorder);

// Collective: every process calls it at the same point, after reachls_ini.
// gnlinksl reaches in the table, nlinksl of them owned by this process.
// maxorder: in, the caller's start value (-9999); out on every process, the
// larger of it and the largest order of the table.
// Own-block arrays (first nlinksl entries written, every one must hold at
// least nlinksl; qlink at least nlinksl rows and 2 columns): link, to, TYPEL,
// order, qlink, lon, lat, alt, MusK, MusX, Length, n, So (floored to 1.0e-5),
// ChSlp, BtmWdth, NHDWaterbodyComID.
// Lake arrays (at least nlakes entries each when nlakes > 0): read from
// ROUTE_LAKE_F on the I/O process when that names a netCDF file; then the
// I/O process's LkArea, LkMxE, WeirE, WeirC, WeirL, OrificeC, OrificeA,
// OrificeE, lake_id and ifd go to every process. lake_lat and lake_lon are
// valid on the I/O process only. gages and gageMissing are accepted and not
// used (the gauge names of the table have no use).
// A table or lake file that cannot be read stops the run, and so does a
// table that check_reach_network refuses (on the I/O process, before the
// first scatter).
void readlinksl(int gnlinksl, int nlinksl, const std::string &route_link_f,
                const std::string &route_lake_f, int &maxorder, std::span<int> link,
                std::span<int> to, std::span<int> TYPEL, std::span<int> order,
                tavren::Array2<float> &qlink, std::span<float> lon, std::span<float> lat,
                std::span<float> alt, std::span<float> MusK, std::span<float> MusX,
                std::span<float> Length, std::span<float> n, std::span<float> So,
                std::span<float> ChSlp, std::span<float> BtmWdth, std::span<int> NHDWaterbodyComID,
                std::span<float> LkArea, std::span<float> LkMxE, std::span<float> WeirE,
                std::span<float> WeirC, std::span<float> WeirL, std::span<float> OrificeC,
                std::span<float> OrificeA, std::span<float> OrificeE,
                const tavren::Array1<std::string> &gages, const std::string &gageMissing,
                std::span<int> lake_id, int nlakes, std::span<float> lake_lat,
                std::span<float> lake_lon, std::span<float> ifd);

// Calling process only. Refuses (hydro_stop) a reach table whose ids do not
// form a network that drains to outlets: a reach id of 0 or below, an id held
// by two reaches, or a reach whose "to" leads back to itself (a loop, the
// reach itself included). A "to" that names no reach of the table makes an
// outlet. The messages name file, the column and the reach, at "element k of
// linkDim" when netcdf, else at "record k" of the text table. One sort of the
// ids and one search per reach, then a walk that passes every reach at most
// twice (no recursion): seconds for 10^7 reaches.
void check_reach_network(std::span<const int> link, std::span<const int> to,
                         const std::string &file, bool netcdf);

// Calling process only. The number of reach records of a text table read from
// in (name names it in messages): the records after the header line, counted
// as readlinksl reads them (a record may run over several lines; blank lines
// are passed over). 0 for an empty text. A record that does not read, or that
// the text ends inside, stops the run naming the file and the line.
int text_reach_count(std::istream &in, const std::string &name);

// Calling process only. The length of a dimension of a netCDF file. Writes
// "getting dimension from file: " and the name to standard output; on a
// failure (open, dimension, length, close) writes its line there and, when
// fatal, stops the run with caller + ": get_netcdf_dim"; when not fatal it
// returns 0.
int get_netcdf_dim(const std::string &file, const std::string &dim_name, const std::string &caller,
                   bool fatal);

// Calling process only. The netCDF reach table into whole arrays of the
// caller, each holding exactly as many values as the table has reaches
// (gages: that many names, each read as 15 characters): the variables in
// table order, So floored to 1.0e-5 right after it is read. A missing
// NHDWaterbodyComID writes one line and leaves that array as it was; gages is
// read only when present. Other failures stop the run.
void read_route_link_netcdf(const std::string &file, std::span<int> link,
                            std::span<int> NHDWaterbodyComID, std::span<int> to,
                            std::span<float> lon, std::span<float> lat, std::span<float> alt,
                            std::span<int> order, std::span<float> Qi, std::span<float> MusK,
                            std::span<float> MusX, std::span<float> Length, std::span<float> n,
                            std::span<float> So, std::span<float> ChSlp, std::span<float> BtmWdth,
                            std::span<std::string> gages);

} // namespace module_HYDRO_io
