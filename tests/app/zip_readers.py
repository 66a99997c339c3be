# SPDX-License-Identifier: MIT
"""Reads a ZIP archive with readers that are not ours and reports what they saw.

Usage: zip_readers.py ARCHIVE [--no-stream]

Prints one line per entry as Python's zipfile sees it (tab-separated: "entry",
name, size, CRC-32 in hex, mode in octal, date and time, flag bits in hex,
version needed to extract, system that made it), after reading every entry's
data (zipfile checks each CRC at the end of the data). Then one verdict line
per reader: "<reader> ok" or "<reader> failed: <why>". Readers: zipfile, unzip
-t (Info-ZIP), bsdtar -t (libarchive, whose names must match zipfile's),
bsdtar -x from a pipe (libarchive's streaming reader, which finds each entry's
end from its data descriptor and checks its CRC; left out with --no-stream)
and 7z t. Exits with 0 when every reader accepted the archive.
"""
import os
import subprocess
import sys
import zipfile

ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")


def run(args, stdin=None, keep_output=True):
    """Runs a reader; its messages come back as stdout (with stderr in them)."""
    if keep_output:
        return subprocess.run(args, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=ENV)
    result = subprocess.run(args, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=ENV)
    result.stdout = result.stderr
    return result


def tail(output):
    text = output.decode("utf-8", "replace").strip().replace("\n", " | ")
    return text[-400:]


def check_zipfile(path):
    names = []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            with archive.open(info) as data:
                while data.read(1 << 20):
                    pass
            names.append(info.filename)
            date = "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time
            print("entry\t%s\t%d\t%08x\t%o\t%s\t%x\t%d\t%d" % (
                info.filename, info.file_size, info.CRC, info.external_attr >> 16, date,
                info.flag_bits, info.extract_version, info.create_system))
    return names


def main():
    path = sys.argv[1]
    stream = "--no-stream" not in sys.argv[2:]
    verdicts = []
    names = None
    try:
        names = check_zipfile(path)
        verdicts.append(("zipfile", None))
    except Exception as e:  # every failure of the reader is a verdict
        verdicts.append(("zipfile", repr(e)))

    result = run(["unzip", "-t", "-qq", path])
    # Info-ZIP reports an archive without entries as a warning (status 1).
    empty = names == [] and b"zipfile is empty" in result.stdout
    verdicts.append(("unzip", None if result.returncode == 0 or empty else tail(result.stdout)))

    result = run(["bsdtar", "-tf", path])
    if result.returncode != 0:
        verdicts.append(("bsdtar", tail(result.stdout)))
    else:
        listed = result.stdout.decode("utf-8", "replace").splitlines()
        verdicts.append(("bsdtar", None if listed == names else "lists %r" % listed[:20]))

    if stream:
        with subprocess.Popen(["cat", path], stdout=subprocess.PIPE) as cat:
            # The entries' data go to /dev/null: only the reader's verdict counts.
            result = run(["bsdtar", "-xOf", "-"], stdin=cat.stdout, keep_output=False)
        failed = result.returncode != 0 or cat.returncode != 0
        verdicts.append(("bsdtar-stream", tail(result.stdout) or "failed" if failed else None))

    result = run(["7z", "t", path])
    verdicts.append(("7z", None if result.returncode == 0 else tail(result.stdout)))

    for reader, failure in verdicts:
        print("%s ok" % reader if failure is None else "%s failed: %s" % (reader, failure))
    return 0 if all(failure is None for _, failure in verdicts) else 1


if __name__ == "__main__":
    sys.exit(main())
