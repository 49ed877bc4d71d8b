/*
 * Prepares the owner-only services folder and loads the credentials kept in it, or makes them when
 * there are none. A stored record is parsed, checked and, if it has no client keys yet, completed
 * before it becomes the struct that callers get. New and completed records both go through the
 * same temporary-file write before they are returned. The folder must exist by then, since the
 * temporary file is created inside it.
 */
#include "local_services/service_credentials.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto/crypto.h"
#include "platform/json/reader.h"
#include "platform/json/record_writer.h"

namespace arcon::local_services {

namespace {

constexpr const char* kFileName = "credentials.json";
constexpr const char* kLocalLogin = "arcon";

// The JSON form of the credentials. The strings in VisitFields are the names used in the file, and
// the member order matters too, because LoadOrCreateCredentials fills a new record by position.
struct CredentialsFile {
    std::string vws_access_key;
    std::string vws_secret_key;
    std::string content_login;
    std::string content_password;
    std::string vws_client_access_key;
    std::string vws_client_secret_key;

    template <typename V>
    void VisitFields(V& v) {
        v("vws_access_key", vws_access_key);
        v("vws_secret_key", vws_secret_key);
        v("content_login", content_login);
        v("content_password", content_password);
        v("vws_client_access_key", vws_client_access_key);
        v("vws_client_secret_key", vws_client_secret_key);
    }
};

// Writes to a randomly named temporary file and renames it over the target, so a reader finds
// either the old content or the new. The temporary file sits beside the target because a rename
// cannot cross file systems.
Result<void> WriteOwnerOnly(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::path temp = file;
    temp += ".tmp-" + crypto::ToHex(crypto::RandomBytes(6));
    // O_EXCL refuses a name that already exists. That matters for the mode as well: open applies
    // it only to a file it creates.
    int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return Fail(ErrorCode::Io, "cannot create " + temp.string() + ": " + std::strerror(errno));
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted call wrote nothing and is repeated; a short write moves done forward and
        // the loop sends the rest.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // Flushed before the rename, or a crash could leave the final name on content that never
    // reached the disk.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, file, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        return Fail(ErrorCode::Io, "cannot write " + file.string());
    }
    return {};
}

// Copies by position, so the order here must follow the members of ServiceCredentials.
ServiceCredentials ToCredentials(const CredentialsFile& r) {
    return ServiceCredentials{r.vws_access_key,   r.vws_secret_key,        r.content_login,
                              r.content_password, r.vws_client_access_key, r.vws_client_secret_key};
}

}  // namespace

bool IsVwsKey(std::string_view key) {
    if (key.size() != 40) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Result<std::filesystem::path> PrepareServicesFolder(const std::filesystem::path& dataDir) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec)
        return Fail(ErrorCode::Io, "cannot create the data folder " + dataDir.string() + ": " + ec.message());
    std::filesystem::path folder = dataDir / "services";
    // EEXIST is accepted because the folder is already there on later starts.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return Fail(ErrorCode::Io, "cannot create " + folder.string() + ": " + std::strerror(errno));
    ::chmod(folder.c_str(), S_IRWXU);
    std::filesystem::path files = folder / "files";
    if (::mkdir(files.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return Fail(ErrorCode::Io, "cannot create " + files.string() + ": " + std::strerror(errno));
    return folder;
}

Result<ServiceCredentials> LoadOrCreateCredentials(const std::filesystem::path& servicesFolder) {
    const std::filesystem::path file = servicesFolder / kFileName;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        // One permission bit for group or others is enough to refuse: 0640 fails, 0600 passes.
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            return Fail(ErrorCode::Refused,
                        file.string() +
                            " may be read by others; it holds keys and a password. Fix it "
                            "with: chmod 600 " +
                            file.string());
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) return Fail(ErrorCode::Io, "cannot read " + file.string());
        auto record = json::Read<CredentialsFile>(text.str());
        if (!record) return Fail(ErrorCode::Invalid, file.string() + ": " + record.error().message);
        // Checked before the client keys are filled in, so a damaged record is reported and its
        // file left as it was.
        if (!IsVwsKey(record->vws_access_key) || !IsVwsKey(record->vws_secret_key) ||
            record->content_login.empty() || record->content_password.empty())
            return Fail(ErrorCode::Invalid, file.string() + ": keys or local user missing or malformed");
        // Only a record with both client keys empty is completed. If just one is empty, the check
        // further down refuses the file instead of replacing the key that is there.
        if (record->vws_client_access_key.empty() && record->vws_client_secret_key.empty()) {
            // 20 random bytes become 40 hexadecimal characters, the length IsVwsKey requires.
            record->vws_client_access_key = crypto::ToHex(crypto::RandomBytes(20));
            record->vws_client_secret_key = crypto::ToHex(crypto::RandomBytes(20));
            if (auto r = WriteOwnerOnly(file, json::Write(*record) + "\n"); !r)
                return std::unexpected(r.error());
        }
        if (!IsVwsKey(record->vws_client_access_key) || !IsVwsKey(record->vws_client_secret_key))
            return Fail(ErrorCode::Invalid, file.string() + ": client keys malformed");
        return ToCredentials(*record);
    }
    CredentialsFile record{crypto::ToHex(crypto::RandomBytes(20)),
                           crypto::ToHex(crypto::RandomBytes(20)),
                           kLocalLogin,
                           crypto::ToHex(crypto::RandomBytes(16)),
                           crypto::ToHex(crypto::RandomBytes(20)),
                           crypto::ToHex(crypto::RandomBytes(20))};
    if (auto r = WriteOwnerOnly(file, json::Write(record) + "\n"); !r) return std::unexpected(r.error());
    return ToCredentials(record);
}

}  // namespace arcon::local_services
