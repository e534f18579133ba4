#pragma once
// Helpers shared by the source files of module_lsm_forcing (not part of its
// interface).
#include <span>
#include <string>
#include <string_view>

namespace tavren {
class NcFile;
}

namespace module_lsm_forcing::detail {

// Text without trailing blanks.
std::string trimmed(std::string_view s);

// One formatted line on standard output (the readers' open failures).
void say_stdout(std::string_view text);

// Cells of an nx x ny grid (0 when either is below 1).
std::size_t cells(int nx, int ny);

bool on_io();

// The array `what` of routine `who` must hold exactly n elements; otherwise
// the run stops naming both sizes.
void require_len(std::string_view who, std::string_view what, std::size_t have, std::size_t n);

// Cells of the whole land grid (the I/O process's buffers), and a buffer of
// that size on the I/O process, empty elsewhere.
std::size_t global_cells();

// Fraction rule of the vegetation fraction: when the largest value lies
// strictly between 10 and 10000 every value is multiplied by `factor` (0.01)
// or divided by `divisor` (100). An empty array is left alone.
void scale_percent_times(std::span<float> a, float factor);
void scale_percent_divide(std::span<float> a, float divisor);

// One slab of the first level (or level `it` of a four-dimensional variable)
// of an ix x jx field: the model start (1, 1, 1, it), count (ix, jx, 1, 1),
// a variable of lower rank using the leading entries. The variable must
// exist; its two fastest dimensions must be jx rows of ix columns, else the
// run stops naming the file and the variable. Returns 0 or the status of a
// failed read (the grid then keeps its values).
int read_slab(const tavren::NcFile &f, const std::string &var, std::span<float> grid, int ix,
              int jx, int it, std::string_view who);

// Refuses (hydro_stop) a forcing interval the type cannot use: dt <= 0 for
// types 3, 5, 6, 7 and dt > 86400 s for types 3, 6, 7. `who` names the
// selector in the message.
void require_forcing_interval(std::string_view who, int forc_typ, float dt);

// nint of a single-precision value, halves away from zero.
int nint(float x);

} // namespace module_lsm_forcing::detail
