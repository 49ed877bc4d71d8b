/*
 * Reads and replaces whole files through POSIX descriptors, and keeps one process-wide data folder
 * behind a mutex. The line functions sit on the text ones: ReadLines splits what ReadText
 * returned, and WriteLines joins its lines for WriteText. WriteText works on a temporary file
 * beside the target, and its steps depend on their order: write, set the mode, flush, close,
 * rename, then flush the folder.
 */
#include "platform/fs/file_system.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcon::fs {

namespace {

std::mutex& DataFolderMutex() {
    static std::mutex m;
    return m;
}
Path& DataFolderValue() {
    static Path folder = "./arcon-data";
    return folder;
}

// Only ENOENT maps to NotFound. WriteText comes through here too, so writing into a folder that
// does not exist also reports NotFound.
std::unexpected<Error> IoError(std::string_view what, const Path& path, int err) {
    return Fail(err == ENOENT ? ErrorCode::NotFound : ErrorCode::Io,
                std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor does not close a number that may since have been given
    // to another open file.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take less than it was offered: with 10 bytes left and n = 4, the next round
        // sends the remaining 6.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

Path DataFolder() {
    std::lock_guard lock(DataFolderMutex());
    // Returned as a copy made under the lock, so a later SetDataFolder cannot change it in the
    // caller's hands.
    return DataFolderValue();
}

void SetDataFolder(Path folder) {
    std::lock_guard lock(DataFolderMutex());
    DataFolderValue() = std::move(folder);
}

bool Exists(const Path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

Result<void> CreateFolders(const Path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Fail(ErrorCode::Io, "cannot create folder " + folder.string() + ": " + ec.message());
    if (!std::filesystem::is_directory(folder, ec))
        return Fail(ErrorCode::Io, "cannot create folder " + folder.string() + ": a file is in the way");
    return {};
}

Result<std::string> ReadText(const Path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return IoError("cannot read", file, errno);
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoError("cannot read", file, errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

Result<std::vector<std::string>> ReadLines(const Path& file) {
    auto text = ReadText(file);
    if (!text) return std::unexpected(std::move(text.error()));
    std::vector<std::string> lines;
    std::string_view rest = *text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        // For "a\r\nb" the first end is 2, and "a\r" is cut to "a"; the second search finds
        // nothing, so substr takes all of "b" and the loop stops. An empty file gives no lines.
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

Result<void> WriteText(const Path& file, std::string_view text) {
    static std::atomic<unsigned> counter{0};
    const Path folder = file.has_parent_path() ? file.parent_path() : Path(".");
    // The process id keeps processes apart and the counter keeps calls within one process apart.
    // Sharing the target's folder matters because rename cannot cross file systems.
    const Path temp = folder / ("." + file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                std::to_string(counter.fetch_add(1)));
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;

    // Open to the owner alone until fchmod sets the final mode, which the umask does not alter.
    // O_EXCL makes a name that is already taken an error instead of overwriting that file.
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return IoError("cannot write", file, errno);
    // Callers pass errno as an argument, so its value is taken before unlink can change it.
    auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return IoError("cannot write", file, err);
    };
    if (!WriteAll(fd.get(), text)) return fail(errno);
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    if (::fsync(fd.get()) != 0) return fail(errno);
    // Closed by hand because the destructor would drop an error that close reports, and the rename
    // must not follow a failed write.
    if (::close(fd.Release()) != 0) return fail(errno);
    if (::rename(temp.c_str(), file.c_str()) != 0) return fail(errno);
    // Make the rename itself durable.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new text is already in place here, so a failed folder flush is not reported.
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

Result<void> WriteLines(const Path& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text.append(line).push_back('\n');
    return WriteText(file, text);
}

}  // namespace arcon::fs
