#pragma once
// Whole-field restart records of module_mpp_land.
//
// One distributed real field, land or routing grid, is stored as one record of
// a sequential unformatted file: a 4-byte byte count, the whole global field
// as native 4-byte reals (column fastest, then row, then layer), the same
// count again. Writers gather on the I/O process and write there; readers read
// there and scatter. The file (unit) is opened and positioned by the caller on
// the I/O process and is not used elsewhere (nullptr is fine there); successive
// calls write or read successive records. Layers are the last index of the
// local arrays. All eight are collective over hydro_comm_world.

#include <cstdio>
#include <span>

namespace module_mpp_land {

// What a reader makes of a record longer than the array it fills. The
// whole-field records below fill the array from the record's first values and
// skip the rest (at_least). The per-process binary restart asks for exact:
// its records hold exactly the arrays of the run that wrote them, so a longer
// one comes from another domain, decomposition or set of switches, and is a
// failure (record_too_long) instead of a silent read of the wrong cells.
enum class RecordLength { at_least, exact };

// Non-zero outcomes of the readers that callers tell apart (the others: no
// file, a damaged record). After a record of the wrong length the file stands
// after that record.
inline constexpr int record_at_end = 2;    // end of file where a record begins
inline constexpr int record_too_short = 4; // shorter than the array
inline constexpr int record_too_long = 8;  // longer than the array, under exact

// One sequential unformatted record on the I/O process: byte count, values,
// byte count. The writer stops the run (naming `who`) on a missing file or a
// failed write. The reader returns 0 on success and non-zero at end of file,
// for a record shorter than v, for a damaged record or without a file; a
// longer record fills v and the rest of it is skipped (at_least), or is
// refused (exact).
void write_unformatted_record(std::FILE *unit, std::span<const float> v, const char *who);
int read_unformatted_record(std::FILE *unit, std::span<float> v,
                            RecordLength fit = RecordLength::at_least);

// The same framing for records that one process writes and reads itself (the
// per-process binary restart): 4-byte reals, 8-byte reals, 4-byte integers and
// text. These never stop the run: the writer returns false on a failed write
// or a null unit, the reader returns non-zero as above, so the caller can
// share the outcome with the other processes first.
bool put_unformatted_record(std::FILE *unit, std::span<const float> v);
bool put_unformatted_record(std::FILE *unit, std::span<const double> v);
bool put_unformatted_record(std::FILE *unit, std::span<const int> v);
bool put_unformatted_record(std::FILE *unit, std::span<const char> v);
int read_unformatted_record(std::FILE *unit, std::span<double> v,
                            RecordLength fit = RecordLength::at_least);
int read_unformatted_record(std::FILE *unit, std::span<int> v,
                            RecordLength fit = RecordLength::at_least);
int read_unformatted_record(std::FILE *unit, std::span<char> v,
                            RecordLength fit = RecordLength::at_least);

void write_restart_2(std::FILE *unit, std::span<const float> l);
void write_restart_3(std::FILE *unit, int nz, std::span<const float> l);
void write_restart_rt_2(std::FILE *unit, std::span<const float> l);
void write_restart_rt_3(std::FILE *unit, int nz, std::span<const float> l);

// A record that cannot be read (end of file, a record shorter than the field,
// a damaged record) leaves the local array unchanged on every process, and
// every process returns normally. A longer record is read as far as the field
// reaches and the rest is skipped.
void read_restart_2(std::FILE *unit, std::span<float> l);
void read_restart_rt_2(std::FILE *unit, std::span<float> l);
void read_restart_rt_3(std::FILE *unit, int nz, std::span<float> l);
// Here a record that cannot be read stops the run on every process.
void read_restart_3(std::FILE *unit, int nz, std::span<float> l);

} // namespace module_mpp_land
