"""What a run was measured on: the date, the CPU, the kernel, transparent
huge pages, the compiler of the build and the peers' versions."""
import datetime
import os
import platform
import re
import subprocess

from .inputs import ROOT


def machine(build):
    info = {"date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), "cores": os.cpu_count(),
            "cpu": platform.processor() or "unknown", "kernel": platform.release()}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    info["cpu"] = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            info["thp"] = re.search(r"\[(\w+)\]", f.read()).group(1)
    except (OSError, AttributeError):
        info["thp"] = "unknown"
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            cache = f.read()
        cxx = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.M).group(1)
        kind = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.M).group(1)
        version = subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
        info["compiler"] = "%s, %s" % (version, kind)
    except (OSError, AttributeError, IndexError):
        info["compiler"] = "unknown"
    versions = []
    for package, label in (("libtinyobjloader-dev", "tinyobjloader"), ("libassimp-dev", "assimp"),
                           ("libbenchmark-dev", "Google Benchmark")):
        try:
            v = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True,
                               text=True).stdout.strip()
        except OSError:
            v = ""
        versions.append("%s %s" % (label, v or "(version unknown)"))
    info["peers"] = ", ".join(versions) + " (Debian packages)"
    peers = peer_sources(build)
    if peers:
        info["peers"] += "; fast_obj %s and rapidobj %s, built from `%s`" % (
            version_of(os.path.join(peers, "fast_obj", "fast_obj.h"), r"Version ([0-9.]+)"),
            version_of(os.path.join(peers, "rapidobj", "rapidobj.hpp"),
                       r"RAPIDOBJ_VERSION_MAJOR (\d+)\s+#define RAPIDOBJ_VERSION_MINOR (\d+)\s+"
                       r"#define RAPIDOBJ_VERSION_PATCH (\d+)"), os.path.relpath(peers, ROOT))
    return info


def peer_sources(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            value = re.search(r"^QOBJ_PEER_SOURCES:\w+=(.*)$", f.read(), re.M).group(1).strip()
    except (OSError, AttributeError):
        return None
    return os.path.normpath(os.path.join(ROOT, value)) if value else None


def version_of(path, pattern):
    try:
        with open(path, errors="replace") as f:
            m = re.search(pattern, f.read())
    except OSError:
        return "(not found)"
    return ".".join(m.groups()) if m else "(version unknown)"
