#!/usr/bin/env python3
"""quorlan-cli over real Linux serial drivers: an FTDI USB adapter (ftdi_sio, /dev/ttyUSB0) and a
16550 UART (8250, /dev/ttyS1) in a QEMU guest, talking to quorlan-sim on this machine.

    run_drivers.py --bin DIR [--work DIR] [--cache DIR] [--case NAME ...] [--study] [--list]

DIR holds the just-built quorlan-cli, quorlan-sim and quorlan-portcheck. The guest kernel comes
from the Debian package linux-image-amd64 depends on; only vmlinuz and six modules are taken from
it and kept in the cache (default ~/.cache/quorlan-drivers, or $QUORLAN_DRIVERS_CACHE), so the
package is fetched once per machine. Each case boots the guest once: its init takes the command
from the kernel command line, runs quorlan-cli, and prints the exit status, the SHA-256 of the
file it wrote and the kernel lines of interest on the console. Bytes are compared here, against
the flash image the simulator saves when it ends. Times of the guest are its own clock: the
kernel's time stamps of marker lines its init writes to /dev/kmsg.

--study adds two runs that only report: how a hang-up shows on each driver (poll, read, FIONREAD,
TIOCMGET, write). Exit status: 0 every case passed, 1 a case failed, 77 this machine cannot run
QEMU at all (one line says why).

One file on purpose (about 700 lines): ctest runs it as a single script with nothing to install,
and the kernel fetch, the guest image, the guest's init and the cases are read together whenever
a case fails.
"""

import argparse
import dataclasses
import gzip
import hashlib
import json
import lzma
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIP = 77
MODULES = ["usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio"]
SEED = 7
WINDOW2 = 0x2000000
DATA_ADDRESS = 0x2500000
DATA_SIZE = 0x300000
FLASH_FILE_SIZE = 64 * 1024  # the 16550 moves some 40 KB/s under emulation: keep it small
EARLIER_FILE = b"the dump of an earlier day, which a failed dump must leave alone\n" * 64
RED = "\x1b[31m"
HANG_UP_HINT = "The line hung up: the cable or the adapter was unplugged."
FALLBACK_LINE = "The port does not hold 460800 bit/s: using 115200"
ANSI = re.compile(r"\x1b\[[0-9;]*m")
KERNEL_LINE = re.compile(r"^\[\s*(\d+\.\d+)\]\s?(.*)$")


def say(text):
    print(text, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, text=True, capture_output=True, **kw)


# ---- the machine -------------------------------------------------------------------------------

def ensure_packages():
    """qemu-system-x86 and busybox-static; installed when missing and we may (root, apt)."""
    wanted = {"qemu-system-x86_64": "qemu-system-x86", "busybox": "busybox-static"}
    missing = [pkg for tool, pkg in wanted.items() if shutil.which(tool) is None]
    tried = bool(missing) and os.geteuid() == 0 and shutil.which("apt-get") is not None
    if tried:
        say(f"drivers: installing {' '.join(missing)} with apt-get")
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "update", "-qq"], env=env, capture_output=True)
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", *missing],
                       env=env, capture_output=True)
    for tool in wanted:
        if shutil.which(tool) is None:
            return (f"{tool} is missing (Debian package {wanted[tool]}" +
                    (", which apt-get could not install)" if tried else ")"))
    busybox = shutil.which("busybox")
    ldd = subprocess.run(["ldd", busybox], text=True, capture_output=True)
    if "not a dynamic executable" not in ldd.stdout + ldd.stderr:
        return f"{busybox} is not the static busybox (package busybox-static)"
    probe = subprocess.run(["qemu-system-x86_64", "-machine", "help"], capture_output=True)
    if probe.returncode != 0:
        return "qemu-system-x86_64 does not start here"
    return None


def kernel_package():
    for attempt in range(2):
        out = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], text=True,
                             capture_output=True).stdout
        m = re.search(r"Depends:\s*(linux-image-\S+)", out)
        if m:
            return m.group(1)
        if attempt == 0 and os.geteuid() == 0:
            subprocess.run(["apt-get", "update", "-qq"], capture_output=True)
    return None


def fetch_kernel(cache: Path):
    """vmlinuz and the six modules of the current Debian kernel, fetched once into the cache."""
    package = kernel_package()
    if package is None:
        cached = sorted(p for p in cache.glob("linux-image-*") if (p / "vmlinuz").exists())
        if not cached:
            raise RuntimeError("cannot find the kernel package linux-image-amd64 depends on "
                               "(apt-cache depends linux-image-amd64), and nothing is cached")
        return cached[-1]
    target = cache / package
    if (target / "vmlinuz").exists() and all((target / f"{m}.ko").exists() for m in MODULES):
        return target
    cache.mkdir(parents=True, exist_ok=True)
    say(f"drivers: fetching {package} once into {cache}")
    with tempfile.TemporaryDirectory(dir=cache) as tmp:
        os.chmod(tmp, 0o755)  # apt's download user may write here
        subprocess.run(["apt-get", "download", "-q", package], cwd=tmp, check=True,
                       capture_output=True)
        deb = next(Path(tmp).glob("*.deb"))
        tree = Path(tmp) / "tree"
        tree.mkdir()
        patterns = ["./boot/vmlinuz-*"] + [f"./lib/modules/*/{m}.ko*" for m in MODULES]
        tar = subprocess.Popen(["tar", "-x", "-C", str(tree), "--wildcards", *patterns],
                               stdin=subprocess.PIPE)
        subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)], stdout=tar.stdin, check=True)
        tar.stdin.close()
        if tar.wait() != 0:
            raise RuntimeError(f"cannot extract the kernel and modules from {deb.name}")
        stage = Path(tmp) / "stage"
        stage.mkdir()
        shutil.copy(next(tree.glob("boot/vmlinuz-*")), stage / "vmlinuz")
        for m in MODULES:
            found = list(tree.glob(f"lib/modules/*/**/{m}.ko*"))
            if not found:
                raise RuntimeError(f"{package} has no module {m}")
            data = found[0].read_bytes()
            if found[0].name.endswith(".xz"):
                data = lzma.decompress(data)
            (stage / f"{m}.ko").write_bytes(data)
        (stage / "package").write_text(deb.name + "\n")
        shutil.rmtree(target, ignore_errors=True)
        stage.rename(target)
    return target


# ---- the guest's root file system ---------------------------------------------------------------

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /out /tmp
say() { echo "Q: $*"; }
mark() { echo "quorlan-run $*" > /dev/kmsg; }
finish() {
    dmesg | grep -E 'quorlan-run|USB disconnect|ftdi|ttyUSB|ttyS1' | grep -v -e 'command line' -e ' q[a-z]*=' |
        sed 's/^/Q: kernel /'
    say done
    sync
    reboot -f
}
if [ "$qusb" = 1 ]; then
    for m in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
        insmod /lib/modules/$m.ko || say "insmod $m failed"
    done
fi
i=0
while [ ! -e "$qport" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
[ -e "$qport" ] || { say "no device $qport"; finish; }
name=${qport##*/}
[ -n "$qlatency" ] && echo "$qlatency" > /sys/bus/usb-serial/devices/$name/latency_timer
if [ -n "$qprobe" ]; then
    mark "probe"
    quorlan-portcheck hangup "$qport" "$qprobe" > /tmp/probe.txt 2>&1 &
    probe=$!
    i=0
    while ! grep -q ready /tmp/probe.txt && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
    say "probe-ready"
    wait $probe
    sed 's/^/Q: probe /' /tmp/probe.txt
    finish
fi
cd /q
[ -n "$qold" ] && cp /q/earlier.bin "$qout"
if [ "$qhold" = 1 ]; then
    quorlan-portcheck hold "$qport" /tmp/held > /tmp/hold.txt 2>&1 &
    holder=$!
    i=0
    while [ ! -e /tmp/held ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
fi
mark "start"
echo QRUN-BEGIN
quorlan-cli $qcli 2> /tmp/cli.err
rc=$?
mark "end status=$rc"
echo QRUN-END
say "status $rc"
if [ -n "$qout" ] && [ -e "$qout" ]; then say "sha256 $(sha256sum "$qout" | cut -d' ' -f1)"; fi
ls /out | sed 's/^/Q: out /'
if [ -n "$holder" ]; then
    kill -TERM $holder
    wait $holder
    sed 's/^/Q: hold /' /tmp/hold.txt
fi
sed 's/^/Q: stderr /' /tmp/cli.err
finish
"""


def library_paths(binary):
    out = run(["ldd", str(binary)]).stdout
    paths = []
    for line in out.splitlines():
        m = re.search(r"=>\s*(/\S+)", line) or re.match(r"\s*(/\S+)\s+\(", line)
        if m:
            paths.append(m.group(1))
    return paths


def build_initramfs(bindir: Path, kernel: Path, work: Path):
    root = work / "rootfs"
    shutil.rmtree(root, ignore_errors=True)
    for d in ["bin", "proc", "sys", "dev", "tmp", "out", "q", "lib/modules"]:
        (root / d).mkdir(parents=True, exist_ok=True)
    shutil.copy(shutil.which("busybox"), root / "bin/busybox")
    programs = [bindir / "quorlan-cli", bindir / "quorlan-portcheck"]
    for program in programs:
        dest = root / "bin" / program.name
        # Debug info is no use in the guest and would only make the image slower to unpack.
        if shutil.which("objcopy"):
            run(["objcopy", "--strip-debug", str(program), str(dest)])
        else:
            shutil.copy(program, dest)
        for lib in library_paths(program):
            target = root / lib.lstrip("/")
            target.parent.mkdir(parents=True, exist_ok=True)
            if not target.exists():
                shutil.copy(lib, target)
    for m in MODULES:
        shutil.copy(kernel / f"{m}.ko", root / "lib/modules" / f"{m}.ko")
    run([str(bindir / "quorlan-sim"), "--make-res", str(root / "q/Quorlan.res"),
         "--seed", str(SEED)])
    (root / "q/flash.bin").write_bytes(flash_file())
    (root / "q/earlier.bin").write_bytes(EARLIER_FILE)
    (root / "init").write_text(INIT)
    os.chmod(root / "init", 0o755)
    names = sorted(str(p.relative_to(root)) for p in root.rglob("*"))
    cpio = subprocess.run(["busybox", "cpio", "-o", "-H", "newc"], cwd=root,
                          input="\n".join(names).encode() + b"\n", capture_output=True,
                          check=True).stdout
    image = work / "initramfs.gz"
    image.write_bytes(gzip.compress(cpio, compresslevel=1))
    return image


def flash_file():
    # Bytes that no erased or zeroed flash looks like, different in every block.
    return bytes((i * 131 + (i >> 8) * 7 + 1) & 0xFF for i in range(FLASH_FILE_SIZE))


# ---- one guest run -------------------------------------------------------------------------------

@dataclasses.dataclass
class Case:
    name: str
    what: str
    usb: bool
    cli: str = ""
    speed_ceiling: int = 0  # the fastest speed the port holds (0: any)
    pace: bool = False
    out: str = ""
    old: bool = False
    hold: bool = False
    latency: str = ""
    unplug_after_blocks: int = 0
    probe: int = 0
    hang_up_sim_after: float = 0.0
    check: object = None


@dataclasses.dataclass
class Run:
    console: list
    status: int = None
    sha: str = ""
    cli_lines: list = dataclasses.field(default_factory=list)
    kernel: list = dataclasses.field(default_factory=list)  # (guest seconds, text)
    stderr: list = dataclasses.field(default_factory=list)
    hold: dict = dataclasses.field(default_factory=dict)
    probe: list = dataclasses.field(default_factory=list)
    out_files: list = dataclasses.field(default_factory=list)
    events: list = dataclasses.field(default_factory=list)
    flash2: bytes = b""
    sim_status: int = None
    host_seconds: float = 0.0
    timed_out: bool = False
    unplugged: bool = False

    def kernel_time(self, text):
        return next((t for t, line in self.kernel if text in line), None)

    def guest_seconds(self):
        start, end = self.kernel_time("quorlan-run start"), self.kernel_time("quorlan-run end")
        return end - start if start is not None and end is not None else None

    def red_lines(self):
        return [ANSI.sub("", line) for line in self.cli_lines if RED in line]


def sim_supports(sim, option):
    return option in subprocess.run([str(sim), "--help"], text=True, capture_output=True).stdout


def monitor(path, command):
    """Sends one command to QEMU's monitor; False when QEMU is not there to take it."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect(str(path))
            # The banner ends with a prompt; the command is done when the next prompt comes (a
            # connection closed before that can lose the command).
            for send in (None, command):
                if send is not None:
                    s.sendall(send.encode() + b"\n")
                seen = b""
                while b"(qemu)" not in seen:
                    chunk = s.recv(4096)
                    if not chunk:
                        raise OSError("the monitor closed the connection")
                    seen += chunk
            return True
    except OSError as e:
        say(f"drivers: QEMU's monitor did not take \"{command}\": {e}")
        return False


def read_events(path):
    events = []
    if path.exists():
        for line in path.read_text(errors="replace").splitlines():
            try:
                events.append(json.loads(line))
            except json.JSONDecodeError:
                pass  # a line the simulator is still writing
    return events


def run_case(case: Case, bindir: Path, kernel: Path, initramfs: Path, work: Path, deadline=90):
    d = work / case.name
    shutil.rmtree(d, ignore_errors=True)
    d.mkdir(parents=True)
    link, events, flash2 = d / "phone", d / "events.jsonl", d / "flash2.bin"
    console = d / "console.log"
    # A socket path has room for 107 bytes only; a deep build directory would not fit.
    sockets = tempfile.TemporaryDirectory(prefix="qd-")
    mon = Path(sockets.name) / "monitor"
    sim = bindir / "quorlan-sim"
    sim_cmd = [str(sim), "--link", str(link), "--events", str(events), "--seed", str(SEED),
               "--res", str(d.parent / "rootfs/q/Quorlan.res"), "--save-flash2", str(flash2)]
    if case.pace:
        sim_cmd.append("--pace")
    if sim_supports(sim, "--fail-on-speed-mismatch"):
        sim_cmd.append("--fail-on-speed-mismatch")
    # The exit frame is checked like any other: here the simulator reads it as the adapter hands
    # it over, so a PC that hands its port back before the adapter has sent it shows.
    if sim_supports(sim, "--check-exit-speed"):
        sim_cmd.append("--check-exit-speed")
    started = time.monotonic()
    simp = subprocess.Popen(sim_cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    first = simp.stdout.readline()
    if not link.exists():
        simp.kill()
        raise RuntimeError(f"quorlan-sim did not start: {first.strip()}")

    params = {"qport": "/dev/ttyUSB0" if case.usb else "/dev/ttyS1", "qusb": "1" if case.usb else "",
              "qcli": case.cli, "qout": case.out, "qold": "1" if case.old else "",
              "qhold": "1" if case.hold else "", "qlatency": case.latency,
              "qprobe": str(case.probe) if case.probe else ""}
    append = "console=ttyS0 loglevel=1 panic=-1 mitigations=off " + " ".join(
        f'{k}="{v}"' if " " in v else f"{k}={v}" for k, v in params.items() if v)
    qemu = ["qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none",
            "-machine", "pc", "-m", "256", "-smp", "1", "-no-reboot",
            "-kernel", str(kernel / "vmlinuz"), "-initrd", str(initramfs), "-append", append,
            "-chardev", f"file,id=con,path={console}", "-serial", "chardev:con",
            "-chardev", f"serial,id=ph,path={link}",
            "-monitor", f"unix:{mon},server,nowait"]
    if case.usb:
        qemu += ["-device", "qemu-xhci,id=xhci",
                 "-device", "usb-serial,bus=xhci.0,chardev=ph,id=ftdi0"]
    else:
        qemu += ["-serial", "chardev:ph"]
    qemu_log = open(d / "qemu.log", "w")
    qp = subprocess.Popen(qemu, stdout=qemu_log, stderr=subprocess.STDOUT)
    result = Run(console=[])
    end = time.monotonic() + deadline
    acted = False
    try:
        while qp.poll() is None:
            if time.monotonic() > end:
                result.timed_out = True
                break
            time.sleep(0.05)
            if acted:
                continue
            if case.unplug_after_blocks:
                sent = sum(1 for e in read_events(events) if e.get("event") == "block_sent")
                if sent >= case.unplug_after_blocks:
                    result.unplugged = monitor(mon, "device_del ftdi0")
                    acted = True
            elif case.probe and console.exists() and "Q: probe-ready" in console.read_text(
                    errors="replace"):
                time.sleep(case.hang_up_sim_after)
                if case.usb:
                    result.unplugged = monitor(mon, "device_del ftdi0")
                else:
                    simp.kill()  # the far end goes away: the simulator's pty closes
                    result.unplugged = True
                acted = True
    finally:
        if qp.poll() is None:
            qp.kill()
        qp.wait()
        qemu_log.close()
        sockets.cleanup()
        if simp.poll() is None:
            simp.send_signal(signal.SIGINT)
        try:
            simp.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            simp.kill()
            simp.communicate()
    result.sim_status = simp.returncode
    result.host_seconds = time.monotonic() - started
    result.events = read_events(events)
    if flash2.exists():
        result.flash2 = flash2.read_bytes()
    text = console.read_text(errors="replace") if console.exists() else ""
    parse_console(text, result)
    return result


def parse_console(text, r: Run):
    inside = False
    for raw in text.replace("\r", "").splitlines():
        r.console.append(raw)
        if raw == "QRUN-BEGIN":
            inside = True
            continue
        if raw == "QRUN-END":
            inside = False
            continue
        if inside:
            if not KERNEL_LINE.match(raw):
                r.cli_lines.append(raw)
            continue
        if not raw.startswith("Q: "):
            continue
        body = raw[3:]
        key, _, rest = body.partition(" ")
        if key == "status":
            r.status = int(rest)
        elif key == "sha256":
            r.sha = rest.strip()
        elif key == "kernel":
            m = KERNEL_LINE.match(rest)
            if m:
                r.kernel.append((float(m.group(1)), m.group(2)))
        elif key == "stderr":
            r.stderr.append(rest)
        elif key == "out":
            r.out_files.append(rest)
        elif key == "hold":
            k, _, v = rest.partition(": ")
            r.hold[k] = v
        elif key == "probe":
            r.probe.append(rest)


# ---- the cases -----------------------------------------------------------------------------------

def speed_faults(case: Case, r: Run):
    """The phone never ran at a speed the PC's port did not hold."""
    faults = [f"the simulator saw the PC at {e.get('pc_speed')} while the phone ran at "
              f"{e.get('phone_speed')} ({e.get('text')}, byte {e.get('byte')})"
              for e in r.events if e.get("event") == "speed_mismatch"]
    if case.speed_ceiling:
        faults += [f"the phone was switched to {e['speed']}, above the {case.speed_ceiling} "
                   "the port holds" for e in r.events
                   if e.get("event") == "speed" and e.get("speed", 0) > case.speed_ceiling]
    if r.sim_status not in (0, None):
        faults.append(f"quorlan-sim ended with status {r.sim_status}")
    return faults


def exit_faults(r):
    """The loader's exit frame reached the phone, at the loader's speed: with --check-exit-speed
    a frame that came after the PC's port went back to its old settings (the drain of ftdi_sio
    returns while the adapter still holds the last bytes) is a speed mismatch of its own."""
    exits = [e for e in r.events if e.get("event") == "exit"]
    if not exits:
        return ["the exit frame never reached the simulator as a command"]
    return []


def check_ftdi_dump(case, r):
    faults = []
    if r.status != 0:
        faults.append(f"quorlan-cli ended with status {r.status}, not 0")
    want = hashlib.sha256(r.flash2[DATA_ADDRESS - WINDOW2:][:DATA_SIZE]).hexdigest()
    if len(r.flash2) < DATA_ADDRESS - WINDOW2 + DATA_SIZE:
        faults.append("the simulator saved no flash image")
    elif r.sha != want:
        faults.append(f"the dump's SHA-256 {r.sha or '(none)'} is not the phone's Data {want}")
    if not any(e.get("event") == "speed" and e.get("speed") == 460800 for e in r.events):
        faults.append("the phone never ran at 460800")
    return faults + speed_faults(case, r) + exit_faults(r)


def check_ftdi_unplug(case, r):
    faults = []
    if not r.unplugged:
        faults.append("the dump did not get far enough to unplug the adapter")
    if r.status != 1:
        faults.append(f"quorlan-cli ended with status {r.status}, not 1")
    gone, ended = r.kernel_time("USB disconnect"), r.kernel_time("quorlan-run end")
    if gone is None or ended is None:
        faults.append("no \"USB disconnect\" or no end in the guest's kernel log")
    elif ended - gone > 3.0:
        faults.append(f"quorlan-cli ended {ended - gone:.2f} s after \"USB disconnect\", not "
                      "within 3 s")
    red = r.red_lines()
    if len(red) != 1 or "Error (19)" not in red[0]:
        faults.append(f"{len(red)} red lines, not one that names the hang-up (19): {red}")
    hints = [line for line in r.cli_lines + r.stderr if ANSI.sub("", line).endswith(HANG_UP_HINT)]
    if len(hints) != 1:
        faults.append(f"the line \"{HANG_UP_HINT}\" came {len(hints)} times, not once")
    if r.sha != hashlib.sha256(EARLIER_FILE).hexdigest():
        faults.append("the earlier file was changed")
    return faults


def check_uart_flash(case, r):
    faults = []
    if r.status != 0:
        faults.append(f"quorlan-cli ended with status {r.status}, not 0")
    offset = DATA_ADDRESS - WINDOW2
    stored = r.flash2[offset:offset + FLASH_FILE_SIZE]
    if stored != flash_file():
        bad = next((i for i, (a, b) in enumerate(zip(stored, flash_file())) if a != b),
                   len(stored))
        faults.append(f"the phone's flash differs from the file from byte {bad} on")
    return faults + speed_faults(case, r) + exit_faults(r)


def check_uart_fallback(case, r):
    faults = speed_faults(case, r)
    if r.status != 0:
        faults.append(f"quorlan-cli ended with status {r.status}, not 0")
    said = [ANSI.sub("", line) for line in r.cli_lines]
    if not any(line.endswith(FALLBACK_LINE) for line in said):
        faults.append(f"the log does not say \"{FALLBACK_LINE}\"")
    return faults + exit_faults(r)


def check_restore(case, r):
    faults = []
    if r.status != 0:
        faults.append(f"quorlan-cli ended with status {r.status}, not 0")
    before, after = r.hold.get("before"), r.hold.get("after")
    if not before or not after:
        return faults + ["the port's state before and after was not reported"]
    b = dict(kv.split("=", 1) for kv in before.split())
    a = dict(kv.split("=", 1) for kv in after.split())
    if b.get("latency_timer") != case.latency:
        faults.append(f"the latency timer was {b.get('latency_timer')} before, not "
                      f"{case.latency}: the set-up did not take")
    for key in b:
        if a.get(key) != b[key]:
            faults.append(f"{key} was {b[key]} before quorlan-cli and {a.get(key)} after")
    return faults + speed_faults(case, r) + exit_faults(r)


def cases():
    # Colour stays on (the guest's console is a terminal): the red lines are counted.
    return [
        Case("ftdi-460800-dump",
             "FTDI at 460800: Data dumped byte-exact, no speed mismatch, the exit frame too",
             usb=True, speed_ceiling=0, out="/out/data.bin",
             cli="--port /dev/ttyUSB0 --speed 460800 --block 8192 --wait 30 "
                 "dump --data /out/data.bin",
             check=check_ftdi_dump),
        Case("ftdi-115200-unplug",
             "FTDI at 115200, paced, unplugged mid-dump: status 1 within 3 s of the kernel's "
             "\"USB disconnect\", one red line naming the hang-up and the line saying what it "
             "means, the earlier file untouched",
             usb=True, pace=True, out="/out/data.bin", old=True, unplug_after_blocks=12,
             # The earlier file is there on purpose: a dump replaces it only when told to.
             cli="--port /dev/ttyUSB0 --speed 115200 --block 1024 --wait 30 "
                 "dump --data /out/data.bin --overwrite",
             check=check_ftdi_unplug),
        Case("uart-115200-flash", "16550 at 115200: connect and a 64 KiB flash, byte-exact",
             usb=False, speed_ceiling=115200,
             cli="--port /dev/ttyS1 --speed 115200 --block 4096 --wait 30 "
                 "flash --data /q/flash.bin",
             check=check_uart_flash),
        Case("uart-460800-fallback",
             "16550 asked for 460800: the link finds the port holds 115200 at most before the "
             "phone is told to switch, says so and goes on at 115200; the phone never runs "
             "faster, status 0", usb=False, speed_ceiling=115200,
             cli="--port /dev/ttyS1 --speed 460800 --block 4096 --wait 20 connect",
             check=check_uart_fallback),
        Case("ftdi-restore",
             "after close: termios, DTR/RTS, the low-latency flag and the latency timer as "
             "before open, and the exit frame reached the phone at 460800 before the port went "
             "back to its old speed", usb=True, hold=True, latency="7",
             cli="--port /dev/ttyUSB0 --speed 460800 --block 8192 --wait 30 connect",
             check=check_restore),
    ]


def study_cases():
    return [
        Case("study-ftdi-hangup", "ftdi_sio: the adapter unplugged under an open port",
             usb=True, probe=6, hang_up_sim_after=0.5),
        Case("study-uart-hangup", "8250: the far end goes away under an open port",
             usb=False, probe=4, hang_up_sim_after=0.5),
    ]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bin", required=True, type=Path,
                    help="directory of quorlan-cli, quorlan-sim and quorlan-portcheck")
    ap.add_argument("--work", type=Path, help="scratch directory (default: a temporary one)")
    ap.add_argument("--cache", type=Path,
                    default=Path(os.environ.get("QUORLAN_DRIVERS_CACHE",
                                                Path.home() / ".cache/quorlan-drivers")))
    ap.add_argument("--case", action="append", help="run only this case (repeatable)")
    ap.add_argument("--study", action="store_true", help="also report how hang-ups show")
    ap.add_argument("--list", action="store_true", help="list the cases and end")
    args = ap.parse_args()

    chosen = cases() + (study_cases() if args.study else [])
    if args.case:
        everything = {c.name: c for c in cases() + study_cases()}
        unknown = [n for n in args.case if n not in everything]
        if unknown:
            ap.error(f"unknown case {unknown[0]}; --list names them")
        chosen = [everything[n] for n in args.case]
    if args.list:
        for c in cases() + study_cases():
            say(f"{c.name}: {c.what}")
        return 0
    for program in ["quorlan-cli", "quorlan-sim", "quorlan-portcheck"]:
        if not (args.bin / program).exists():
            say(f"drivers: {args.bin / program} is missing; build it first")
            return 1

    why = ensure_packages()
    if why:
        say(f"drivers: SKIPPED, this machine cannot run the QEMU guest: {why}")
        return SKIP

    started = time.monotonic()
    try:
        kernel = fetch_kernel(args.cache.expanduser())
    except (RuntimeError, OSError, subprocess.CalledProcessError, StopIteration) as e:
        detail = getattr(e, "stderr", None) or e
        say(f"drivers: FAILED to get the guest kernel: {str(detail).strip()}")
        return 1
    scratch = None
    if args.work is None:
        scratch = tempfile.TemporaryDirectory(prefix="quorlan-drivers-")
        work = Path(scratch.name)
    else:
        work = args.work
        work.mkdir(parents=True, exist_ok=True)
    initramfs = build_initramfs(args.bin.resolve(), kernel, work)
    package = kernel / "package"
    say(f"drivers: kernel {package.read_text().strip() if package.exists() else kernel.name} "
        f"from {kernel}; work in {work}")

    failed, checked = [], 0
    for case in chosen:
        r = run_case(case, args.bin, kernel, initramfs, work)
        guest = r.guest_seconds()
        times = (f"guest {guest:.2f} s" if guest is not None else "guest -") + \
                f", boot to start {r.kernel_time('quorlan-run') or 0:.1f} s" + \
                f", host {r.host_seconds:.1f} s"
        if case.check is None:
            say(f"== {case.name}: {case.what} ({times})")
            for line in r.probe + [f"kernel [{t:.3f}] {k}" for t, k in r.kernel]:
                say(f"   {line}")
            continue
        checked += 1
        faults = case.check(case, r)
        if r.timed_out:
            faults.insert(0, "the guest did not end in time")
        verdict = "FAIL" if faults else "PASS"
        say(f"== {case.name}: {verdict} ({times})")
        say(f"   {case.what}")
        for f in faults:
            say(f"   - {f}")
        for line in r.cli_lines:
            say(f"   | {line}")
        for line in r.stderr:
            say(f"   ! {line}")
        for t, k in r.kernel:
            say(f"   kernel [{t:.3f}] {k}")
        if faults:
            failed.append(case.name)
            say(f"   console and events kept in {work / case.name}" if scratch is None else
                "   (run with --work DIR to keep the console and the events)")
    say(f"drivers: {checked - len(failed)} of {checked} cases passed in "
        f"{time.monotonic() - started:.0f} s" + (f"; failed: {', '.join(failed)}" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
