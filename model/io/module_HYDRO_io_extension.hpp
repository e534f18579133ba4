#pragma once
// module_HYDRO_io: field readers of the extension features (assimilation,
// lakes, waves, storms).
//
// The two-dimensional readers read one whole real variable (name, else name
// + "_M") on the I/O process and give every process its block. Unlike the
// routing-grid readers they keep the file's row order (file row r is row r of
// the grid) and never stop the run: failures are reported with get2d_real's
// lines on the I/O process's message stream, and a field that cannot be read
// (file, variable or read) leaves -9999.0 in every cell.
//
// The one-dimensional readers read one whole real variable; a variable that
// cannot be found (also in a file that cannot be opened) writes
// "reading file problem ...  " + file, one that cannot be read (or holds
// more values than the destination) "reading file problem variable ...  " +
// name, and both stop the run with "read_1d_real".

#include <span>
#include <string>
#include <string_view>

namespace module_HYDRO_io {

// Collective. array: this process's routing block with its halo, nx x ny.
void get2d_rt_real_zorv(std::string_view name, std::span<float> array, int nx, int ny,
                        const std::string &file);
// The same operation under a second name.
void get2d_real_zorv(std::string_view name, std::span<float> array, int nx, int ny,
                     const std::string &file);

// Collective. array: this process's land block, nx x ny. Every process then
// writes "finish reading variable from get2d_lsm_real " + name.
void get2d_lsm_real_zorv(std::string_view name, std::span<float> array, int nx, int ny,
                         const std::string &file);

// Collective. The I/O process reads the variable, gn values in global node
// order; every process then gets values(k) = the value of global node map(k)
// for its n local nodes (crt_stream_decomp). The variable must hold exactly
// gn values.
void read_crtgrd_1dreal(std::string_view name, const std::string &file, std::span<float> values,
                        int n, std::span<const int> map, int gn);

// Calling process only. The whole variable into the first elements of
// values. size: not used.
void read_1d_real(std::string_view name, std::span<float> values, int size,
                  const std::string &file);

} // namespace module_HYDRO_io
