#include "support/output_file.hpp"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "support/write_behind.hpp"

namespace tavren {

namespace {

namespace fs = std::filesystem;

// Temporaries of one process are told apart by a counter; those of two
// processes by the process id.
std::atomic<unsigned long> temporaries{0};

std::string temporary_name(const std::string &target) {
    const fs::path t(target);
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on a chain
    // of operator+ that starts from a literal.
    std::string name(".");
    name += t.filename().string();
    name += ".part";
    name += std::to_string(::getpid());
    name += "_";
    name += std::to_string(temporaries++);
    return (t.parent_path() / name).string();
}

} // namespace

bool is_temporary_name(const std::string &filename) {
    // "." + name + ".part" + digits + "_" + digits, name not empty
    const auto digits = [&](std::size_t from, std::size_t to) {
        if (from >= to)
            return false;
        for (std::size_t k = from; k < to; ++k)
            if (filename[k] < '0' || filename[k] > '9')
                return false;
        return true;
    };
    if (filename.size() < 2 || filename[0] != '.')
        return false;
    const std::size_t under = filename.rfind('_');
    if (under == std::string::npos || !digits(under + 1, filename.size()))
        return false;
    const std::size_t part = filename.rfind(".part", under);
    return part != std::string::npos && part > 1 && digits(part + 5, under);
}

std::vector<std::string> remove_stale_temporaries(const std::string &dir) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code e;
        if (is_temporary_name(name) && it->is_regular_file(e) && fs::remove(it->path(), e))
            removed.push_back(name);
    }
    return removed;
}

namespace {

// The file a commit replaces: the target itself, or, where the target is a
// symbolic link, the file it leads to. Renamed over, the link itself would
// become a plain file holding the new contents, while the file it leads to
// (a domain file shared by several run directories, say) kept the old ones.
std::string replaced_file(const std::string &target) {
    std::error_code ec;
    if (!fs::is_symlink(target, ec))
        return target;
    const fs::path real = fs::weakly_canonical(target, ec);
    return ec ? target : real.string();
}

} // namespace

OutputFile::OutputFile(std::string target)
    : target_(std::move(target)), replaced_(replaced_file(target_)),
      temporary_(temporary_name(replaced_)) {}

OutputFile::~OutputFile() {
    if (!committed_) {
        std::error_code ec;
        fs::remove(temporary_, ec);
    }
}

void OutputFile::commit() {
    std::error_code ec;
    fs::rename(temporary_, replaced_, ec);
    if (ec) {
        const int status = ec.value();
        const std::string why = ec.message();
        fs::remove(temporary_, ec);
        throw NcError(status, target_, {},
                      "rename: \"" + temporary_ + "\" to \"" + target_ + "\": " + why);
    }
    committed_ = true;
}

NcOutputFile::NcOutputFile(std::string target, NcFormat format, std::size_t io_block)
    : out_(std::move(target)), file_(NcFile::create(out_.temporary(), format, false, io_block)) {
    // A failed write names the file the user asked for, not the temporary.
    file_.label_as(out_.target());
}

void NcOutputFile::commit() {
    file_.close();
    out_.commit();
}

std::string write_failure_message(std::string_view routine, const std::string &target,
                                  const NcError &e) {
    std::string msg = std::string(routine) + ": writing \"" + target + "\" failed";
    if (!e.name().empty())
        msg += " at \"" + e.name() + "\"";
    msg += ": ";
    msg += e.what();
    return msg;
}

void commit_behind(std::unique_ptr<NcOutputFile> &out, std::string_view routine) {
    if (!out)
        return;
    if (!out->file().write_behind() || !write_behind::active()) {
        out->commit();
        out.reset();
        return;
    }
    const void *owner = &out->file();
    std::shared_ptr<NcOutputFile> file(std::move(out));
    write_behind::submit_last(
        owner, [file, who = std::string(routine)](std::exception_ptr earlier) mutable {
            const std::string target = file->target();
            try {
                if (earlier)
                    std::rethrow_exception(earlier);
                file->commit();
            } catch (const NcError &e) {
                file.reset(); // the temporary goes, the target stays as it was
                throw WriteBehindFailure(write_failure_message(who, target, e));
            }
        });
}

namespace {

// Copies the target to the temporary; a failure throws NcError naming both.
const std::string &copied(const OutputFile &out) {
    std::error_code ec;
    fs::copy_file(out.target(), out.temporary(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        throw NcError(ec.value(), out.target(), {},
                      "copy: \"" + out.target() + "\" to \"" + out.temporary() +
                          "\": " + ec.message());
    }
    return out.temporary();
}

} // namespace

NcUpdateFile::NcUpdateFile(std::string target)
    : out_(std::move(target)), file_(NcFile::open(copied(out_), NcMode::Write)) {
    // What the copy lacks, the edited file lacks: messages name that file.
    file_.label_as(out_.target());
}

void NcUpdateFile::commit() {
    file_.close();
    out_.commit();
}

} // namespace tavren
