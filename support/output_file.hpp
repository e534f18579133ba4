#pragma once
// Files that are never half-written.
//
// A writer writes under a temporary name in the target's own directory (so
// that the final rename stays within one file system and is atomic), and the
// temporary replaces the target only when commit() is called after every
// write succeeded. A writer that stops before that (an error, an exception, a
// fatal stop that unwinds) leaves the target as it was, and the destructor
// removes the temporary: nothing is left behind. (A process ended by
// MPI_Abort runs no destructor: then the temporary, never the target, may
// remain. One ended by SIGTERM, SIGINT or SIGHUP removes its open
// temporaries when the program called remove_temporaries_on_signals.)
//
//   NcOutputFile out("CHRTOUT.nc");        // creates the temporary, define mode
//   out.file().def_dim("feature_id", n);   // every NcFile call checks its status
//   ...
//   out.commit();                          // close (checked), rename over the target
//
// OutputFile is the same for any other kind of file: write_text() (or write
// to temporary(), close and check the stream), then commit().

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/netcdf.hpp"

namespace tavren {

struct OpenTemporary;

class OutputFile {
  public:
    // The temporary is named after the target in the target's directory
    // (".<name>.part<process id>_<n>"); nothing is created yet. A target
    // that is a symbolic link stays one: the file it leads to is replaced
    // (the temporary is then named after that file, in its directory).
    explicit OutputFile(std::string target);
    // Without a commit: removes the temporary, if there is one.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    const std::string &target() const { return target_; }
    const std::string &temporary() const { return temporary_; }
    bool committed() const { return committed_; }

    // Writes text as the whole contents of the temporary and closes it,
    // every write and the close checked. A failure throws NcError (status:
    // the system's error number) naming the target and the cause.
    void write_text(std::string_view text);

    // Renames the temporary over the target. A failure throws NcError
    // (status: the system's error number) naming the target; the temporary
    // is then removed and the target is as it was.
    void commit();

  private:
    std::string target_;
    std::string replaced_; // target_, or the file the link target_ leads to
    std::string temporary_;
    bool committed_ = false;
    OpenTemporary *open_ = nullptr; // its entry for the signal handler
};

// Installs a handler for SIGTERM, SIGINT and SIGHUP (each one that is not
// ignored) that removes every temporary of this process not yet committed or
// removed, then ends the process by the signal's own action: the exit status
// stays 128 + the signal number. SIGKILL cannot be caught: what it leaves is
// for remove_stale_temporaries. Called once at a program's start.
void remove_temporaries_on_signals();

// True for a file name of the temporaries' pattern (".<name>.part<digits>_<digits>").
bool is_temporary_name(const std::string &filename);

// Removes, in directory dir, the temporaries of that pattern that a process
// ended without unwinding (a kill, MPI_Abort) left behind; returns their
// names. Call it only where no writer of this program is at work in dir.
// A directory that cannot be read gives none. With ours, only the
// temporaries whose target (the <name> of ".<name>.part..._...") it accepts.
std::vector<std::string>
remove_stale_temporaries(const std::string &dir,
                         const std::function<bool(const std::string &target)> &ours = {});

class NcOutputFile {
  public:
    // Creates the temporary netCDF file (define mode); it never replaces an
    // existing file of its name. io_block: see NcFile::create. A failure
    // throws NcError naming the target and the cause (and the temporary).
    explicit NcOutputFile(std::string target, NcFormat format = NcFormat::Offset64,
                          std::size_t io_block = 0);

    NcFile &file() { return file_; }
    const std::string &target() const { return out_.target(); }
    const std::string &temporary() const { return out_.temporary(); }

    // Closes the file with its status checked, then renames it over the
    // target. Any failure throws NcError and leaves the target as it was.
    void commit();

  private:
    // Declared in this order so that the file is closed before the temporary
    // is removed.
    OutputFile out_;
    NcFile file_;
};

// "<routine>: writing "<target>" failed at "<variable>": <what>", the
// message of an output file that could not be written.
std::string write_failure_message(std::string_view routine, const std::string &target,
                                  const NcError &e);

// What a file written behind that failed throws from the worker (see
// commit_behind): the message names the writer, the file and the variable.
struct WriteBehindFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Commits out after the writes queued before it, on the write-behind worker
// when out's file writes behind and the worker runs (support/write_behind.hpp);
// at once otherwise, a failure then thrown as by commit() with out left to
// the caller (its message names the target). out is empty after a commit
// or a hand-over. On the worker,
// when a queued write or the commit failed, the temporary is removed, the
// target is left as it was, and a WriteBehindFailure naming routine, the
// target and the variable goes to write_behind::wait_all and
// write_behind::rethrow_failure.
void commit_behind(std::unique_ptr<NcOutputFile> &out, std::string_view routine);

// Edits an existing netCDF file without ever leaving it half-edited: the
// target is copied to a temporary in its directory, opened for writing there,
// and the copy replaces the target only on commit(). Without a commit (an
// error, an exception) the target is as it was and the copy is removed.
//
//   NcUpdateFile up("factor.nc");            // throws NcError naming factor.nc if it
//                                            // cannot copy or open
//   up.file().put_var(...);                  // edit the copy (data mode)
//   up.commit();                             // close (checked), rename over the target
class NcUpdateFile {
  public:
    explicit NcUpdateFile(std::string target);

    NcFile &file() { return file_; }
    const std::string &target() const { return out_.target(); }
    const std::string &temporary() const { return out_.temporary(); }

    void commit();

  private:
    OutputFile out_;
    NcFile file_;
};

} // namespace tavren
