#include "archive/arh_cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "config/sysio.h"

namespace {

const char kUsage[] =
    "usage: arh create FILE\n"
    "       arh add FILE NAME SOURCE [--method 0|1|2]   (default method 2)\n"
    "       arh list FILE [--json]\n"
    "       arh extract FILE NAME [-o OUT]\n"
    "       arh pack SOURCE OUT\n"
    "       arh unpack PACKED OUT\n";

int usage(const char* why) {
    if (why) std::fprintf(stderr, "arh: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "arh: %s\n", what.c_str());
    return 1;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        err = path + ": not a regular file";
        return false;
    }
    out.clear();
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
        if (out.size() > 0x7FFFFFFFu - 8192u) {
            ::close(fd);
            err = path + ": too large";
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool write_file(const std::string& path, const uint8_t* data, size_t n, std::string& err) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            err = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += size_t(w);
    }
    if (::close(fd) != 0) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The file layer matches names without regard to case and lower-cases new ones; a file
// the user names on the command line is created under exactly that name first.
bool make_exact(const std::string& path, bool& created, std::string& err) {
    created = false;
    if (exists(path)) return true;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    created = true;
    return true;
}

// Opens an archive and checks that its directory describes this file.
Archive* open_checked(const std::string& path, bool update, int& status) {
    status = 0;
    if (!exists(path)) {
        status = fail(path + ": no such file");
        return nullptr;
    }
    Archive* a = update ? archive_open_update(path.c_str()) : archive_open(path.c_str());
    if (!a) {
        status = fail(path + ": cannot open");
        return nullptr;
    }
    int32_t n = a->header[1];
    int64_t dir_end = int64_t(kArchiveHeader) + int64_t(kArchiveEntry) * n;
    bool ok = a->file_size >= kArchiveHeader && n >= 0 && dir_end <= a->file_size;
    for (int32_t i = 0; ok && i < n; ++i)
        if (archive_entry_at(a, i) < 0) ok = false;
    if (!ok) {
        archive_close(a);
        status = fail(path + ": not an archive, or a damaged one");
        return nullptr;
    }
    return a;
}

bool parse_method(const char* s, int& method) {
    if (!s || !s[0] || s[1] || s[0] < '0' || s[0] > '2') return false;
    method = s[0] - '0';
    return true;
}

std::string json_string(const char* s) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += char(*p);
        } else if (*p < 0x20 || *p >= 0x7F) {
            // Names are 8-bit characters; each byte stands for the code point of its value.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(*p));
            out += buf;
        } else {
            out += char(*p);
        }
    }
    return out + "\"";
}

int cmd_create(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("create wants FILE");
    const std::string& path = args[0];
    std::string err;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(path + ": " + std::strerror(errno));
    ::close(fd);
    Archive* a = archive_create(path.c_str());
    if (!a) return fail(path + ": cannot create");
    if (archive_close(a) != 0) return fail(path + ": cannot write");
    return 0;
}

int cmd_add(const std::vector<std::string>& args, int method) {
    if (args.size() != 3) return usage("add wants FILE NAME SOURCE");
    const std::string &path = args[0], &name = args[1], &source = args[2];
    if (name.empty()) return fail("member name is empty");
    if (name.size() > size_t(kArchiveNameMax))
        return fail("member name longer than 15 characters: " + name);
    if (name.find('\0') != std::string::npos) return fail("member name holds a NUL");
    std::vector<uint8_t> data;
    std::string err;
    if (!read_file(source, data, err)) return fail(err);
    int status;
    Archive* a = open_checked(path, true, status);
    if (!a) return status;
    int r = archive_add(a, name.c_str(), data.data(), int32_t(data.size()), method);
    int c = archive_close(a);
    if (r == -3) return fail(path + ": not enough memory to add " + name);
    if (r != 0) return fail(path + ": cannot write");
    if (c != 0) return fail(path + ": cannot write the header");
    return 0;
}

int cmd_list(const std::vector<std::string>& args, bool json) {
    if (args.size() != 1) return usage("list wants FILE");
    int status;
    Archive* a = open_checked(args[0], false, status);
    if (!a) return status;
    int32_t n = a->header[1];
    if (json) std::fputs("[", stdout);
    for (int32_t i = 0; i < n; ++i) {
        archive_entry_at(a, i);
        const ArchiveEntry& e = a->current;
        if (json) {
            std::printf("%s\n{\"index\":%d,\"name\":%s,\"method\":%d,\"packed\":%d,"
                        "\"unpacked\":%d,\"offset\":%d}",
                        i ? "," : "", int(i), json_string(e.name).c_str(), int(e.method),
                        int(e.packed), int(e.unpacked), int(e.offset));
        } else {
            std::printf("%d %s %d %d %d %d\n", int(i), e.name, int(e.method), int(e.packed),
                        int(e.unpacked), int(e.offset));
        }
    }
    if (json) std::fputs(n ? "\n]\n" : "]\n", stdout);
    archive_close(a);
    return std::fflush(stdout) == 0 ? 0 : fail("cannot write the listing");
}

int cmd_extract(const std::vector<std::string>& args, const char* out_path) {
    if (args.size() != 2) return usage("extract wants FILE NAME");
    const std::string &path = args[0], &name = args[1];
    if (name.size() > size_t(kArchiveNameMax))
        return fail("member name longer than 15 characters: " + name);
    int status;
    Archive* a = open_checked(path, false, status);
    if (!a) return status;
    int32_t size = archive_find(a, name.c_str());
    if (size < 0) {
        archive_close(a);
        return fail(path + ": no member " + name);
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    int r = size > 0 ? archive_extract(a, data.data(), 0) : 0;
    int method = a->current.method;
    archive_close(a);
    if (r == -2) return fail(path + ": " + name + " uses an unknown method " + std::to_string(method));
    if (r != 0) return fail(path + ": cannot read " + name);
    std::string err;
    if (!write_file(out_path ? out_path : name, data.data(), data.size(), err)) return fail(err);
    return 0;
}

int cmd_pack(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage("pack wants SOURCE OUT");
    std::vector<uint8_t> data;
    std::string err;
    if (!read_file(args[0], data, err)) return fail(err);
    bool created;
    if (!make_exact(args[1], created, err)) return fail(err);
    int r = packed_file_write(args[1].c_str(), data.data(), int32_t(data.size()));
    if (r != 0 && created) ::unlink(args[1].c_str());
    if (r == 1) return fail(args[1] + ": cannot write");
    if (r == 3) return fail(args[0] + ": does not fit a packed file (it doesn't compress), or no memory");
    return 0;
}

int cmd_unpack(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage("unpack wants PACKED OUT");
    if (!exists(args[0])) return fail(args[0] + ": no such file");
    uint8_t* data = nullptr;
    int32_t length = 0;
    int r = packed_file_read(args[0].c_str(), &data, &length);
    if (r == 1) return fail(args[0] + ": cannot open");
    if (r == 2) return fail(args[0] + ": not a packed file");
    if (r == 3) return fail(args[0] + ": not enough memory");
    std::string err;
    bool ok = write_file(args[1], data, size_t(length), err);
    sys::release(data);
    return ok ? 0 : fail(err);
}

}  // namespace

int archive_cli_main(int argc, char** argv) {
    if (argc < 2) return usage("missing command");
    std::string cmd = argv[1];
    std::vector<std::string> args;
    int method = 2;
    bool json = false;
    const char* out_path = nullptr;
    for (int i = 2; i < argc; ++i) {
        std::string w = argv[i];
        if (w == "--method" && cmd == "add") {
            if (i + 1 >= argc || !parse_method(argv[i + 1], method))
                return usage("--method wants 0, 1 or 2");
            ++i;
        } else if (w == "--json" && cmd == "list") {
            json = true;
        } else if (w == "-o" && cmd == "extract") {
            if (i + 1 >= argc) return usage("-o wants a file name");
            out_path = argv[++i];
        } else if (w == "--") {
            for (++i; i < argc; ++i) args.push_back(argv[i]);
        } else if (w.size() > 1 && w[0] == '-') {
            return usage(("unknown option " + w).c_str());
        } else {
            args.push_back(w);
        }
    }
    if (cmd == "create") return cmd_create(args);
    if (cmd == "add") return cmd_add(args, method);
    if (cmd == "list") return cmd_list(args, json);
    if (cmd == "extract") return cmd_extract(args, out_path);
    if (cmd == "pack") return cmd_pack(args);
    if (cmd == "unpack") return cmd_unpack(args);
    if (cmd == "--help" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return usage(("unknown command " + cmd).c_str());
}
