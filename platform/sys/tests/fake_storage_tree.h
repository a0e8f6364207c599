// A fake system tree for storage tests: sysfs disks with the kernel's
// relative symlinks, a mount table and udev's by-label links, below a
// temporary root. Mount points are real temporary folders: the sticks.
//
// A monitor thread may scan the tree at any moment, so a change never
// rewrites it in place: each change writes a whole new tree beside the
// last and then points the storage root at it. A scan reads one tree,
// before or after the change, never one half written. The old trees stay
// until the end, as a slow scan may still be reading one.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sys/sys_storage.h"

namespace platform::sys::testing {

namespace fs = std::filesystem;

struct FakeVolume {
  std::string kernelName;  // "sdb1", or the disk's own name
  int minor = 0;
  std::string label;  // empty: none
  bool mounted = true;
  fs::path mountPoint;  // filled by the tree
};

struct FakeDisk {
  std::string name = "sdb";
  int major = 8;
  int minor = 16;
  std::string bus = "usb";  // "usb", "ata", "fw"
  bool removable = true;
  long long size = 4096;  // 0: no medium
  std::string diskseq = "7";
  std::string vendor = "ACME";
  std::string model = "Stick 2000";
  std::vector<FakeVolume> volumes;  // partitions, or one volume named as the disk
  std::vector<std::string> slaves;  // kernel names of the volumes below it ("virtual": device mapper)
};

class FakeStorageTree {
 public:
  FakeStorageTree() {
    static int counter = 0;
    FRoot =
        fs::temp_directory_path() / ("velmora-storage-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(FRoot);
    fs::create_directories(FRoot);
    Write();
  }
  ~FakeStorageTree() {
    platform::sys::SetStorageRoot(u"/");
    std::error_code ec;
    fs::remove_all(FRoot, ec);
  }

  const fs::path& Root() const { return FRoot; }

  // Adds (or with the same name replaces) a disk and rewrites the tree.
  FakeDisk& Add(FakeDisk disk) {
    for (auto& v : disk.volumes) v.mountPoint = FRoot / "media" / (disk.name + "-" + v.kernelName + "-" + disk.diskseq);
    std::erase_if(FDisks, [&](const FakeDisk& d) { return d.name == disk.name; });
    FDisks.push_back(std::move(disk));
    Write();
    return FDisks.back();
  }
  void Remove(const std::string& name) {
    std::erase_if(FDisks, [&](const FakeDisk& d) { return d.name == name; });
    Write();
  }
  // A line of the mount table of its own (network mounts, the root disk).
  void AddMountLine(const std::string& line) {
    FExtraMounts.push_back(line);
    Write();
  }
  fs::path MountPoint(const std::string& disk, const std::string& volume) const {
    for (const auto& d : FDisks)
      if (d.name == disk)
        for (const auto& v : d.volumes)
          if (v.kernelName == volume) return v.mountPoint;
    return {};
  }

  static FakeDisk Stick(const std::string& name, int minor, const std::string& label) {
    FakeDisk d;
    d.name = name;
    d.minor = minor;
    d.volumes.push_back({name + "1", minor + 1, label});
    return d;
  }

 private:
  static void Put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text << "\n";
  }

  void Write() {
    const fs::path tree = FRoot / ("tree-" + std::to_string(++FGeneration));
    fs::create_directories(tree / "proc/self");
    fs::create_directories(tree / "sys/block");
    fs::create_directories(tree / "dev/disk/by-label");
    std::string mountinfo =
        "21 1 0:20 / /proc rw,nosuid - proc proc rw\n"
        "22 1 0:21 / /sys rw,nosuid - sysfs sysfs rw\n";
    int id = 100;
    for (const auto& d : FDisks) {
      const std::string host = d.bus == "virtual" ? "virtual"
                               : d.bus == "usb"  ? "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0"
                               : d.bus == "fw" ? "pci0000:00/0000:00:1c.0/fw0/fw0.0/host7/target7:0:0/7:0:0:0"
                                               : "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
      const fs::path dev = tree / "sys/devices" / host / "block" / d.name;
      Put(dev / "removable", d.removable ? "1" : "0");
      Put(dev / "size", std::to_string(d.size));
      Put(dev / "dev", std::to_string(d.major) + ":" + std::to_string(d.minor));
      Put(dev / "diskseq", d.diskseq);
      Put(tree / "sys/devices" / host / "vendor", d.vendor + "    ");
      Put(tree / "sys/devices" / host / "model", d.model + "  ");
      fs::create_directory_symlink("../../../" + fs::path(host).filename().string(), dev / "device");
      fs::create_directory_symlink(fs::path("../devices") / host / "block" / d.name, tree / "sys/block" / d.name);
      const auto devLink = [&](int minor, const fs::path& dir) {
        fs::create_directories(tree / "sys/dev/block");
        fs::create_directory_symlink(dir, tree / "sys/dev/block" / (std::to_string(d.major) + ":" + std::to_string(minor)));
      };
      devLink(d.minor, dev);
      for (const auto& v : d.volumes) {
        const fs::path vdir = v.kernelName == d.name ? dev : dev / v.kernelName;
        if (vdir != dev) devLink(v.minor, vdir);
        if (vdir != dev) {
          Put(vdir / "partition", "1");
          Put(vdir / "dev", std::to_string(d.major) + ":" + std::to_string(v.minor));
        }
        if (!v.label.empty())
          fs::create_symlink("../../" + v.kernelName, tree / "dev/disk/by-label" / Escape(v.label));
        if (v.mounted) {
          fs::create_directories(v.mountPoint);
          mountinfo += std::to_string(id++) + " 1 " + std::to_string(d.major) + ":" + std::to_string(v.minor) + " / " +
                       v.mountPoint.string() + " rw,nosuid shared:1 - vfat /dev/" + v.kernelName + " rw\n";
        }
      }
    }
    for (const auto& d : FDisks)
      for (const auto& slave : d.slaves) {
        fs::create_directories(tree / "sys/block" / d.name / "slaves");
        for (const auto& below : FDisks)
          for (const auto& v : below.volumes)
            if (v.kernelName == slave)
              fs::create_directory_symlink(
                  fs::canonical(tree / "sys/block" / below.name) / (v.kernelName == below.name ? "" : slave),
                  tree / "sys/block" / d.name / "slaves" / slave);
      }
    for (const auto& line : FExtraMounts) mountinfo += line + "\n";
    std::ofstream(tree / "proc/self/mountinfo", std::ios::binary) << mountinfo;
    platform::sys::SetStorageRoot(rtl::Utf8ToString(tree.string()));
  }

  // udev writes blanks and slashes of labels as \x20 and \x2f.
  static std::string Escape(const std::string& label) {
    std::string out;
    for (char c : label) out += c == ' ' ? std::string("\\x20") : c == '/' ? std::string("\\x2f") : std::string(1, c);
    return out;
  }

  fs::path FRoot;
  int FGeneration = 0;
  std::vector<FakeDisk> FDisks;
  std::vector<std::string> FExtraMounts;
};

}  // namespace platform::sys::testing
