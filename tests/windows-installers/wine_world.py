"""A private Wine prefix for the installer and update tests, and their small checking helpers."""
import concurrent.futures
import getpass
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

APP_ID = "com.larkspan.quorvel.cloud"
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
# Where the WebView2 Runtime's updater records an installed runtime: under HKCU for one user,
# under HKLM\SOFTWARE\WOW6432Node for the machine.
RUNTIME_CLIENT_KEY = "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

# The cross-compiler command of the small Windows test programs.
MINGW = [*(["ccache"] if shutil.which("ccache") else []), "x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O2",
         "-static", "-Wall", "-Wextra", "-Werror"]

failures = []
notes = []


class Stop(Exception):
    """Ends the run after a failure that leaves nothing sensible to check."""


def check(condition, what):
    print(f"  {'ok  ' if condition else 'FAIL'} {what}", flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(condition, seconds=30.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


class World:
    def __init__(self, work):
        self.work = work
        self.bin = work / "bin"
        self.out = work / "out"
        self.record = work / "record"
        self.prefix = work / "prefix"
        home = work / "home"
        home.mkdir()
        self.env = dict(os.environ, HOME=str(home), WINEPREFIX=str(self.prefix), WINEARCH="win64",
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        QUORVEL_RECORD_FILE=self.windows_path(self.record))
        self.env.pop("DISPLAY", None)
        user = self.prefix / "drive_c" / "users" / getpass.getuser()
        self.install_dir = user / "AppData" / "Local" / "Programs" / "Quorvel Cloud"
        self.shortcut = user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Quorvel Cloud.lnk"

    @staticmethod
    def windows_path(path):
        return "Z:" + str(path).replace("/", "\\")

    def prefix_path(self, path):
        relative = path.relative_to(self.prefix / "drive_c")
        return "C:\\" + str(relative).replace("/", "\\")

    def wine(self, *arguments, extra_env=None, timeout=90):
        """Runs a Windows program; its standard output goes through a file, not a pipe, because
        the Wine services a first start leaves behind would hold a pipe open."""
        env = dict(self.env, **(extra_env or {}))
        with tempfile.TemporaryFile("w+", encoding="utf-8", errors="replace") as output:
            try:
                result = subprocess.run(["wine", *arguments], env=env, stdout=output, stderr=subprocess.DEVNULL,
                                        timeout=timeout)
            except subprocess.TimeoutExpired:
                check(False, f"{arguments[0]} ended within {timeout} s (it may wait for an answer)")
                raise Stop() from None
            output.seek(0)
            result.stdout = output.read()
        return result

    def shell_open(self, file, parameters, timeout=90):
        """Starts file with parameters through the shell, as the updater does; the exit status."""
        return self.wine(self.bin / "shell_open.exe", timeout=timeout,
                         extra_env={"QUORVEL_OPEN_FILE": file, "QUORVEL_OPEN_PARAMETERS": parameters}).returncode

    def hand_off(self, *arguments):
        return subprocess.run([self.bin / "hand_off_parameters", *arguments], capture_output=True,
                              text=True, check=True).stdout.rstrip("\n")

    def entries(self):
        """The recorder's entries: (version, [arguments]) per start, and the bare marker lines."""
        if not self.record.exists():
            return []
        out = []
        for line in self.record.read_bytes().decode().split("\n")[:-1]:
            fields = line.split("\0")
            out.append((fields[0], fields[1:-1]) if len(fields) > 1 else (line, None))
        return out

    def registry(self, key):
        """The values of a registry key as {name: text}, or None when it does not exist."""
        result = self.wine("reg", "query", key)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            parts = line.strip().split("    ")
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) > 2 else ""
        return values

    def uninstall_entries(self):
        """Every Apps-list entry named Quorvel Cloud, per-user or machine-wide: {key: values}."""
        found = {}
        for root in ("HKCU", "HKLM"):
            listing = self.wine("reg", "query", f"{root}\\{UNINSTALL_KEY}")
            for line in listing.stdout.splitlines():
                if line.startswith("HKEY_") and line.count("\\") > UNINSTALL_KEY.count("\\") + 1:
                    values = self.registry(line.strip())
                    if values and values.get("DisplayName") == "Quorvel Cloud":
                        found[line.strip()] = values
        return found

    def start_installed(self, *arguments, marker="running"):
        process = subprocess.Popen(["wine", self.prefix_path(self.install_dir / "quorvel-cloud.exe"), *arguments],
                                   env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started = wait_for(lambda: (marker, None) in self.entries())
        return process if started else None


def prepare_prefix(world, runtime_installed=True):
    """A new prefix; with runtime_installed, one that has the WebView2 Runtime for this user as
    far as installers can see, so that they download nothing."""
    world.wine("wineboot", "-i", timeout=300)
    world.wine("reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null", "/f")
    if runtime_installed:
        world.wine("reg", "add", f"HKCU\\Software\\{RUNTIME_CLIENT_KEY}", "/v", "pv", "/d", "120.0.2210.91", "/f")
    subprocess.run(["wineserver", "-k"], env=world.env)
    subprocess.run(["wineserver", "-w"], env=world.env)
    subprocess.run(["wineserver", "-p"], env=world.env)


def same_bytes(a, b):
    """Whether two files hold the same bytes (filecmp trusts equal size and time, which installers keep)."""
    return Path(a).read_bytes() == Path(b).read_bytes()


def compile_programs(folder, jobs):
    """Builds {file name: compiler command without -o} into folder, two at a time."""
    folder.mkdir(exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        results = pool.map(lambda item: subprocess.run([*item[1], "-o", folder / item[0]], capture_output=True,
                                                        text=True), jobs.items())
        for result in results:
            if result.returncode != 0:
                sys.exit(f"building a test program failed:\n{result.stderr}")


def make_code_signing(folder, password="test password with spaces"):
    """A test CA and a code-signing certificate it issued, as a password-protected PKCS#12 file:
    {"ca": PEM file, "pfx": PKCS#12 file, "password_file": its password's file, "password": text}."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "password").write_text(password + "\n")
    (folder / "leaf.ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                     "extendedKeyUsage=codeSigning\n")

    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], cwd=folder, check=True, capture_output=True)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "30",
            "-subj", "/CN=Quorvel Test Code Signing CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr",
            "-subj", "/CN=Larkspan Test/O=Larkspan")
    openssl("x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "leaf.pem", "-days", "30", "-extfile", "leaf.ext")
    openssl("pkcs12", "-export", "-inkey", "leaf.key", "-in", "leaf.pem", "-certfile", "ca.pem",
            "-out", "signing.pfx", "-passout", "file:password")
    return {"ca": folder / "ca.pem", "pfx": folder / "signing.pfx", "password_file": folder / "password",
            "password": password}


def authenticode_verifies(file, ca):
    """Whether osslsigncode accepts the file's Authenticode signature with the CA; its output."""
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", file], capture_output=True, text=True)
    return done.returncode == 0, done.stdout + done.stderr
