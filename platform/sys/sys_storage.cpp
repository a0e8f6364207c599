#include "platform/sys/sys_storage.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/rtl/rtl_files.h"

namespace platform::sys {

namespace fs = std::filesystem;
using rtl::StringToUtf8;
using rtl::Utf8ToString;

namespace {

std::mutex GRootLock;
// Never destroyed: the storage monitor's thread may still scan while the
// program's exit handlers run.
String& GRoot = *new String(u"/");

std::string RootPath(std::string_view rel) { return StringToUtf8(StorageRoot()) + std::string(rel); }

std::string ReadSmallFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return {};
  std::string s;
  char buf[4096];
  f.read(buf, sizeof buf);
  s.assign(buf, static_cast<size_t>(f.gcount()));
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\0')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// Octal escapes of the mount table: \040 blank, \011 tab, \012 newline, \134 backslash.
std::string DecodeOctal(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The \xHH escapes of udev's by-label names.
std::string DecodeHex(std::string_view s) {
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 2]) * 16 + hex(s[i + 3])));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool ParseDevNumber(std::string_view s, uint32_t& major, uint32_t& minor) {
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= s.size()) return false;
  uint64_t a = 0, b = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (s[i] < '0' || s[i] > '9' || a > 0xFFFFFFF) return false;
    a = a * 10 + static_cast<uint64_t>(s[i] - '0');
  }
  for (size_t i = colon + 1; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9' || b > 0xFFFFFFF) return false;
    b = b * 10 + static_cast<uint64_t>(s[i] - '0');
  }
  major = static_cast<uint32_t>(a), minor = static_cast<uint32_t>(b);
  return true;
}

}  // namespace

TDriveKey MakeDriveKey(uint32_t major, uint32_t minor) { return makedev(major, minor); }

void SetStorageRoot(StringView root) {
  std::lock_guard lock(GRootLock);
  GRoot = root.empty() ? String(u"/") : rtl::IncludeTrailingPathDelimiter(root);
}

String StorageRoot() {
  std::lock_guard lock(GRootLock);
  return GRoot;
}

bool ParseMountInfoLine(std::string_view line, TMountEntry& entry) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\n')) ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find_first_of(" \n", pos);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
  if (fields.size() < 9) return false;
  size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  if (dash + 2 >= fields.size()) return false;
  if (!ParseDevNumber(fields[2], entry.Major, entry.Minor)) return false;
  entry.Root = Utf8ToString(DecodeOctal(fields[3]));
  entry.MountPoint = Utf8ToString(DecodeOctal(fields[4]));
  entry.FsType = Utf8ToString(DecodeOctal(fields[dash + 1]));
  entry.Source = Utf8ToString(DecodeOctal(fields[dash + 2]));
  return true;
}

namespace {

std::vector<TMountEntry> ReadMountTableAt(const std::string& root) {
  std::vector<TMountEntry> table;
  std::ifstream f(root + "proc/self/mountinfo");
  std::string line;
  while (std::getline(f, line)) {
    TMountEntry e;
    if (ParseMountInfoLine(line, e)) table.push_back(std::move(e));
  }
  return table;
}

}  // namespace

std::vector<TMountEntry> ReadMountTable() { return ReadMountTableAt(RootPath("")); }

String FindDriveRoot(TDriveKey key) {
  for (const TMountEntry& e : ReadMountTable())
    if (MakeDriveKey(e.Major, e.Minor) == key && e.Root == u"/") return rtl::IncludeTrailingPathDelimiter(e.MountPoint);
  return {};
}

namespace {

// The devices that "/" stands on: the one mounted there and, through the
// "slaves" of each (device mapper, encryption, software RAID), every device
// below it. Bounded: a tree that loops ends when no new device turns up.
std::set<std::pair<uint32_t, uint32_t>> SystemDevices(const std::string& root, const std::vector<TMountEntry>& mounts) {
  std::set<std::pair<uint32_t, uint32_t>> found;
  std::vector<std::pair<uint32_t, uint32_t>> pending;
  for (const TMountEntry& m : mounts)
    if (m.MountPoint == u"/") pending.push_back({m.Major, m.Minor});
  while (!pending.empty() && found.size() < 4096) {
    const auto dev = pending.back();
    pending.pop_back();
    if (!found.insert(dev).second) continue;
    const fs::path dir = root + "sys/dev/block/" + std::to_string(dev.first) + ":" + std::to_string(dev.second);
    std::error_code ec;
    for (const auto& slave : fs::directory_iterator(dir / "slaves", ec)) {
      uint32_t ma = 0, mi = 0;
      if (ParseDevNumber(ReadSmallFile(slave.path() / "dev"), ma, mi)) pending.push_back({ma, mi});
    }
  }
  return found;
}

}  // namespace

std::vector<TRemovableVolume> ScanRemovableVolumes() {
  std::vector<TRemovableVolume> result;
  // One root for the whole scan: a tree swapped for another meanwhile is
  // read either before or after, never half of each.
  const std::string root = RootPath("");
  const auto mounts = ReadMountTableAt(root);
  const fs::path blockDir = root + "sys/block";
  // Identities are named as from "/", whatever root the tree hangs below.
  std::error_code rec;
  fs::path rootDir = fs::canonical(root, rec);
  if (rec) rootDir = root;
  // Labels by kernel name of the volume.
  std::vector<std::pair<std::string, std::string>> labels;
  std::error_code ec;
  for (const auto& link : fs::directory_iterator(root + "dev/disk/by-label", ec)) {
    std::error_code lec;
    const fs::path target = fs::read_symlink(link.path(), lec);
    if (lec) continue;
    labels.emplace_back(target.filename().string(), DecodeHex(link.path().filename().string()));
  }
  const auto systemDevices = SystemDevices(root, mounts);
  for (const auto& disk : fs::directory_iterator(blockDir, ec)) {
    const std::string name = disk.path().filename().string();
    if (name.rfind("loop", 0) == 0) continue;
    std::error_code cec;
    const fs::path devPath = fs::canonical(disk.path(), cec);
    if (cec) continue;
    // The kernel's device path shows the bus: a USB host ("usbN") or a
    // FireWire one ("fwN", "firewire") above the disk.
    bool onBus = false, inDevices = false;
    for (const auto& part : devPath) {
      const std::string p = part.string();
      if (!inDevices) {
        inDevices = p == "devices";
        continue;
      }
      if (p.rfind("usb", 0) == 0 || p.rfind("fw", 0) == 0 || p == "firewire" || p == "ieee1394") onBus = true;
    }
    const bool removable = ReadSmallFile(devPath / "removable") == "1";
    if (!removable && !onBus) continue;
    const std::string size = ReadSmallFile(devPath / "size");
    if (size.empty() || size == "0") continue;  // no medium

    struct Volume {
      std::string kernelName;
      uint32_t major, minor;
    };
    std::vector<Volume> volumes;
    auto addVolume = [&volumes](const fs::path& dir, const std::string& kname) {
      uint32_t ma = 0, mi = 0;
      if (ParseDevNumber(ReadSmallFile(dir / "dev"), ma, mi)) volumes.push_back({kname, ma, mi});
    };
    addVolume(devPath, name);
    for (const auto& sub : fs::directory_iterator(devPath, cec)) {
      const std::string sname = sub.path().filename().string();
      if (sname.rfind(name, 0) == 0 && sname != name && fs::exists(sub.path() / "partition"))
        addVolume(sub.path(), sname);
    }
    // The disk that holds "/" is the system's own, also below a
    // device-mapper or encrypted volume.
    bool systemDisk = false;
    for (const Volume& v : volumes)
      if (systemDevices.count({v.major, v.minor}) > 0) systemDisk = true;
    if (systemDisk) continue;

    const String devInst =
        Utf8ToString("/" + devPath.lexically_relative(rootDir).string() + ":" + ReadSmallFile(devPath / "diskseq"));
    String friendly = Utf8ToString(ReadSmallFile(devPath / "device" / "vendor"));
    const String model = Utf8ToString(ReadSmallFile(devPath / "device" / "model"));
    if (!friendly.empty() && !model.empty()) friendly += u' ';
    friendly += model;
    for (const Volume& v : volumes) {
      const TMountEntry* mount = nullptr;
      for (const TMountEntry& m : mounts)
        if (m.Major == v.major && m.Minor == v.minor && m.Root == u"/") {
          mount = &m;
          break;
        }
      if (mount == nullptr) continue;
      TRemovableVolume vol;
      vol.Key = MakeDriveKey(v.major, v.minor);
      vol.DevInst = devInst;
      vol.FriendlyName = friendly;
      vol.Root = rtl::IncludeTrailingPathDelimiter(mount->MountPoint);
      for (const auto& [kname, label] : labels)
        if (kname == v.kernelName) vol.Label = Utf8ToString(label).substr(0, 30);
      result.push_back(std::move(vol));
    }
  }
  return result;
}

bool GetDiskFreeSpace(StringView path, uint64_t& freeBytesAvailable, uint64_t& totalNumberOfBytes) {
  struct statvfs st;
  if (statvfs(rtl::SysPath(path).c_str(), &st) != 0) return false;
  freeBytesAvailable = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  totalNumberOfBytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  return true;
}

TMountWatch::TMountWatch() { FFd = ::open(RootPath("proc/self/mountinfo").c_str(), O_RDONLY | O_CLOEXEC); }

TMountWatch::~TMountWatch() {
  if (FFd >= 0) ::close(FFd);
}

bool TMountWatch::Wait(int milliseconds) {
  if (FFd < 0) {
    ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
    return false;
  }
  // The kernel flags the mount table with POLLPRI (and POLLERR) after a
  // change; regular files of a fake tree always answer readable, so only
  // POLLPRI counts.
  struct pollfd pfd {
    FFd, POLLPRI, 0
  };
  const int rc = ::poll(&pfd, 1, milliseconds);
  if (rc > 0 && (pfd.revents & POLLPRI)) {
    ::lseek(FFd, 0, SEEK_SET);
    char buf[4096];
    while (::read(FFd, buf, sizeof buf) > 0) {
    }
    return true;
  }
  if (rc > 0) ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
  return false;
}

// ---------------------------------------------------------------- udisks2

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";

struct TBusObject {
  std::string Path;
  bool IsBlock = false;
  uint64_t DeviceNumber = 0;
  std::string Drive;
  bool HasFilesystem = false;
  size_t MountPointCount = 0;
};

struct BusPtr {
  sd_bus* bus = nullptr;
  ~BusPtr() { sd_bus_flush_close_unref(bus); }
};
struct MsgPtr {
  sd_bus_message* m = nullptr;
  ~MsgPtr() { sd_bus_message_unref(m); }
};

String BusErrorText(const sd_bus_error& e, int r) {
  if (e.message != nullptr) return Utf8ToString(e.message);
  if (e.name != nullptr) return Utf8ToString(e.name);
  return Utf8ToString(std::string("udisks2: ") + strerror(-r));
}

// Reads the properties a{sv} of one interface into the object.
int ReadProperties(sd_bus_message* m, const std::string& iface, TBusObject& obj) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    if ((r = sd_bus_message_read(m, "s", &name)) < 0) return r;
    const std::string prop = name;
    if (iface == "org.freedesktop.UDisks2.Block" && prop == "DeviceNumber") {
      r = sd_bus_message_read(m, "v", "t", &obj.DeviceNumber);
    } else if (iface == "org.freedesktop.UDisks2.Block" && prop == "Drive") {
      const char* drive = nullptr;
      r = sd_bus_message_read(m, "v", "o", &drive);
      if (r >= 0 && drive) obj.Drive = drive;
    } else if (iface == "org.freedesktop.UDisks2.Filesystem" && prop == "MountPoints") {
      if ((r = sd_bus_message_enter_container(m, 'v', "aay")) < 0) return r;
      if ((r = sd_bus_message_enter_container(m, 'a', "ay")) < 0) return r;
      while ((r = sd_bus_message_skip(m, "ay")) > 0) ++obj.MountPointCount;
      if (r < 0) return r;
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
      r = sd_bus_message_exit_container(m);
    } else {
      r = sd_bus_message_skip(m, "v");
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

int ReadManagedObjects(sd_bus_message* m, std::vector<TBusObject>& objects) {
  int r = sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}")) > 0) {
    TBusObject obj;
    const char* path = nullptr;
    if ((r = sd_bus_message_read(m, "o", &path)) < 0) return r;
    obj.Path = path;
    if ((r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}")) < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
      const char* iface = nullptr;
      if ((r = sd_bus_message_read(m, "s", &iface)) < 0) return r;
      const std::string i = iface;
      if (i == "org.freedesktop.UDisks2.Block") obj.IsBlock = true;
      if (i == "org.freedesktop.UDisks2.Filesystem") obj.HasFilesystem = true;
      if ((r = ReadProperties(m, i, obj)) < 0) return r;
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    objects.push_back(std::move(obj));
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// Calls a method that takes only an empty options dictionary a{sv}.
int CallWithOptions(sd_bus* bus, const std::string& path, const char* iface, const char* method, String& error) {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  MsgPtr reply;
  const int r = sd_bus_call_method(bus, kService, path.c_str(), iface, method, &e, &reply.m, "a{sv}", 0);
  if (r < 0) error = BusErrorText(e, r);
  sd_bus_error_free(&e);
  return r;
}

}  // namespace

bool EjectDrive(TDriveKey key, String& error) {
  error.clear();
  BusPtr bus;
  int r = sd_bus_open_system(&bus.bus);
  if (r < 0) {
    error = Utf8ToString(std::string("Cannot reach the system bus: ") + strerror(-r));
    return false;
  }
  sd_bus_error e = SD_BUS_ERROR_NULL;
  MsgPtr reply;
  r = sd_bus_call_method(bus.bus, kService, "/org/freedesktop/UDisks2", "org.freedesktop.DBus.ObjectManager",
                         "GetManagedObjects", &e, &reply.m, "");
  if (r < 0) {
    error = BusErrorText(e, r);
    sd_bus_error_free(&e);
    return false;
  }
  std::vector<TBusObject> objects;
  if ((r = ReadManagedObjects(reply.m, objects)) < 0) {
    error = u"udisks2: unreadable object list";
    return false;
  }
  std::string drive;
  for (const TBusObject& o : objects)
    if (o.IsBlock && o.DeviceNumber == key) drive = o.Drive;
  if (drive.empty() || drive == "/") {
    error = u"udisks2 knows no drive for this volume";
    return false;
  }
  for (const TBusObject& o : objects) {
    if (!o.IsBlock || o.Drive != drive || !o.HasFilesystem || o.MountPointCount == 0) continue;
    if (CallWithOptions(bus.bus, o.Path, "org.freedesktop.UDisks2.Filesystem", "Unmount", error) < 0) return false;
  }
  String powerError;
  if (CallWithOptions(bus.bus, drive, "org.freedesktop.UDisks2.Drive", "PowerOff", powerError) >= 0) return true;
  return CallWithOptions(bus.bus, drive, "org.freedesktop.UDisks2.Drive", "Eject", error) >= 0;
}

}  // namespace platform::sys
