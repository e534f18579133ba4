#include "support/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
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

namespace {

// "." + name + ".part" + digits + "_" + digits, name not empty. Plain loops
// over the characters: the signal handler below tests names with it.
bool temporary_pattern(const char *name, std::size_t size) noexcept {
    const auto digits = [&](std::size_t from, std::size_t to) {
        if (from >= to)
            return false;
        for (std::size_t k = from; k < to; ++k)
            if (name[k] < '0' || name[k] > '9')
                return false;
        return true;
    };
    if (size < 2 || name[0] != '.')
        return false;
    std::size_t under = size;
    while (under > 0 && name[under - 1] != '_')
        --under;
    if (under == 0 || !digits(under, size))
        return false;
    --under; // at the '_'
    for (std::size_t part = under; part-- > 0;)
        if (part + 5 <= under && std::memcmp(name + part, ".part", 5) == 0)
            return part > 1 && digits(part + 5, under);
    return false;
}

} // namespace

bool is_temporary_name(const std::string &filename) {
    return temporary_pattern(filename.data(), filename.size());
}

// The temporaries of this process that exist or are about to, for the
// signal handler, which may neither lock nor allocate: a list that only
// grows, its entries never freed (the handler may walk them at any time, the
// program's exit included), only marked free and reused.
struct OpenTemporary {
    static constexpr int free = 0, claimed = 1, open = 2;
    std::atomic<int> state{claimed};
    OpenTemporary *next = nullptr; // set before the entry is linked in
    char path[4096] = {};          // absolute, so that a change of directory does not matter
};

namespace {

std::atomic<OpenTemporary *> open_temporaries{nullptr};

OpenTemporary *register_temporary(const std::string &temporary) {
    std::error_code ec;
    const std::string path = fs::absolute(temporary, ec).string();
    if (ec || path.size() >= sizeof(OpenTemporary::path))
        return nullptr; // not removed on a signal; the start-up sweep finds it
    OpenTemporary *entry = nullptr;
    for (OpenTemporary *e = open_temporaries.load(std::memory_order_acquire); e && !entry;
         e = e->next) {
        int expected = OpenTemporary::free;
        if (e->state.compare_exchange_strong(expected, OpenTemporary::claimed))
            entry = e;
    }
    if (!entry) {
        entry = std::make_unique<OpenTemporary>().release(); // never freed, see above
        entry->next = open_temporaries.load(std::memory_order_relaxed);
        while (!open_temporaries.compare_exchange_weak(
            entry->next, entry, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }
    std::memcpy(entry->path, path.c_str(), path.size() + 1);
    entry->state.store(OpenTemporary::open, std::memory_order_release);
    return entry;
}

void unregister_temporary(OpenTemporary *&entry) {
    if (entry)
        entry->state.store(OpenTemporary::free, std::memory_order_release);
    entry = nullptr;
}

void remove_open_temporaries(int sig) {
    const int saved = errno;
    for (OpenTemporary *e = open_temporaries.load(std::memory_order_acquire); e; e = e->next) {
        if (e->state.load(std::memory_order_acquire) != OpenTemporary::open)
            continue;
        // Only a name of the temporaries' pattern: an entry that another
        // thread refills meanwhile can never lead to another file.
        const char *base = std::strrchr(e->path, '/');
        base = base ? base + 1 : e->path;
        if (temporary_pattern(base, std::strlen(base)))
            ::unlink(e->path);
    }
    // The signal's own action ends the process once this handler returns
    // (the signal is blocked until then).
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
}

} // namespace

void remove_temporaries_on_signals() {
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction action {};
    action.sa_handler = remove_open_temporaries;
    sigemptyset(&action.sa_mask);
    for (const int sig : signals)
        sigaddset(&action.sa_mask, sig);
    for (const int sig : signals) {
        struct sigaction old {};
        // A signal the program was started to ignore (nohup) stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            ::sigaction(sig, &action, nullptr);
    }
}

std::vector<std::string>
remove_stale_temporaries(const std::string &dir,
                         const std::function<bool(const std::string &target)> &ours) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_temporary_name(name))
            continue;
        // ".<name>.part<pid>_<n>": the target is <name>.
        const std::string target = name.substr(1, name.rfind(".part", name.rfind('_')) - 1);
        std::error_code e;
        if ((!ours || ours(target)) && it->is_regular_file(e) && fs::remove(it->path(), e))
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
      temporary_(temporary_name(replaced_)), open_(register_temporary(temporary_)) {}

OutputFile::~OutputFile() {
    if (!committed_) {
        std::error_code ec;
        fs::remove(temporary_, ec);
    }
    // Only now: a signal before the removal still finds the temporary.
    unregister_temporary(open_);
}

void OutputFile::write_text(std::string_view text) {
    const auto why = [](int status) { return std::generic_category().message(status); };
    const auto failed = [&](const char *op, int status) {
        return NcError(status, target_, {},
                       std::string(op) + ": \"" + target_ + "\": " + why(status));
    };
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int status = errno;
        throw NcError(status, target_, {},
                      "open: \"" + target_ + "\": " + why(status) + " (temporary file \"" +
                          temporary_ + "\")");
    }
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int status = errno;
            ::close(fd);
            throw failed("write", status);
        }
        done += static_cast<std::size_t>(n);
    }
    // A file system may report a failed write only at the close.
    if (::close(fd) != 0)
        throw failed("close", errno);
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
    unregister_temporary(open_);
}

namespace {

// A temporary that cannot be created or opened is reported under the name of
// the file the user gave; the temporary's own name follows, since the cause
// may lie with it (a directory that takes no new file, a copy that kept a
// read-only mode).
template <class Make> NcFile as_target(const OutputFile &out, Make &&make) {
    try {
        return make();
    } catch (const NcError &e) {
        std::string what = e.what();
        const std::string quoted = "\"" + out.temporary() + "\"";
        if (const auto at = what.find(quoted); at != std::string::npos)
            what.replace(at, quoted.size(), "\"" + out.target() + "\"");
        what += " (temporary file " + quoted + ")";
        throw NcError(e.status(), out.target(), e.name(), what);
    }
}

} // namespace

NcOutputFile::NcOutputFile(std::string target, NcFormat format, std::size_t io_block)
    : out_(std::move(target)), file_(as_target(out_, [&] {
          return NcFile::create(out_.temporary(), format, false, io_block);
      })) {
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

// Copies the target to the temporary (a failure throws NcError naming both)
// and opens the copy for writing.
NcFile open_copy(const OutputFile &out) {
    std::error_code ec;
    fs::copy_file(out.target(), out.temporary(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        throw NcError(ec.value(), out.target(), {},
                      "copy: \"" + out.target() + "\" to \"" + out.temporary() +
                          "\": " + ec.message());
    }
    return as_target(out, [&] { return NcFile::open(out.temporary(), NcMode::Write); });
}

} // namespace

NcUpdateFile::NcUpdateFile(std::string target) : out_(std::move(target)), file_(open_copy(out_)) {
    // What the copy lacks, the edited file lacks: messages name that file.
    file_.label_as(out_.target());
}

void NcUpdateFile::commit() {
    file_.close();
    out_.commit();
}

} // namespace tavren
