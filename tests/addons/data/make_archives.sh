#!/bin/sh
# Rebuilds the archive fixtures with real tools (Info-ZIP zip, Python's
# zipfile) from small folders written here. Run from this folder.
set -eu
out=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p KorvaneNews/Libs/LibStub __MACOSX/KorvaneNews
printf '## Interface: 110000\n## Title: News\n## Version: 7.1\n' > KorvaneNews/KorvaneNews.toc
printf 'local x = 1\n' > KorvaneNews/Core.lua
printf 'LibStub = {}\n' > KorvaneNews/Libs/LibStub/LibStub.lua
printf 'mac' > __MACOSX/KorvaneNews/._Core.lua
rm -f "$out"/*.zip
# Written through a pipe: sized local headers followed by data descriptors.
zip -q -r - KorvaneNews __MACOSX | cat > "$out/infozip_pipe.zip"
# Zip64 extra fields forced on every entry.
zip -q -r -fz "$out/infozip_zip64.zip" KorvaneNews
# No directory entries at all.
zip -q -r -D "$out/infozip_no_dirs.zip" KorvaneNews
python3 - "$out" <<'PY'
import sys, zipfile, warnings
out = sys.argv[1]
toc = b"## Interface: 110000\n## Version: 7.2\n"
warnings.simplefilter("ignore")  # zipfile warns about the duplicate on purpose
# Backslash separators, as PowerShell's Compress-Archive writes them.
with zipfile.ZipFile(out + "/backslash_names.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("KorvaneNews\\KorvaneNews.toc", toc)
    z.writestr("KorvaneNews\\Libs\\LibStub\\LibStub.lua", b"LibStub = {}\n")
with zipfile.ZipFile(out + "/duplicate_entry.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("KorvaneNews/KorvaneNews.toc", toc)
    z.writestr("KorvaneNews/Core.lua", b"a")
    z.writestr("KorvaneNews/Core.lua", b"b")
with zipfile.ZipFile(out + "/file_folder_clash.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("KorvaneNews/KorvaneNews.toc", toc)
    z.writestr("KorvaneNews/Data", b"a file")
    z.writestr("KorvaneNews/Data/NewsData.lua", b"x")
# Only per-flavour .toc files, and a folder the catalog does not name.
with zipfile.ZipFile(out + "/flavour_tocs.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("KorvaneNews/KorvaneNews_Mainline.toc", b"\xef\xbb\xbf## Version: 7.3\n")
    z.writestr("KorvaneNews/KorvaneNews_Vanilla.toc", b"## Version: 1.0-classic\n")
    z.writestr("KorvaneNewsExtras/KorvaneNewsExtras.toc", b"## Version: 1\n")

def lying(name, declared, real, crc_ok=True):
    # An entry that inflates to `real` bytes but declares `declared`:
    # both headers are patched after zipfile wrote them.
    import struct, zlib
    path = out + "/" + name
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("KorvaneNews/KorvaneNews.toc", toc)
        z.writestr("KorvaneNews/big.bin", b"\0" * real)
    data = bytearray(open(path, "rb").read())
    crc = zlib.crc32(b"\0" * real)
    for sig, size_at, crc_at in ((b"PK\3\4", 22, 14), (b"PK\1\2", 24, 16)):
        pos = 0
        while (pos := data.find(sig, pos)) >= 0:
            fixed = 46 if sig == b"PK\1\2" else 30
            nlen = struct.unpack_from("<H", data, pos + (28 if sig == b"PK\1\2" else 26))[0]
            if data[pos + fixed:pos + fixed + nlen] == b"KorvaneNews/big.bin":
                struct.pack_into("<I", data, pos + size_at, declared)
                if not crc_ok:
                    struct.pack_into("<I", data, pos + crc_at, crc ^ 1)
            pos += 4
    open(path, "wb").write(bytes(data))

lying("lying_size_bomb.zip", 1000, 4 << 20)
lying("bad_crc.zip", 4096, 4096, crc_ok=False)
PY
# Names that are one file once read the way Windows reads them.
mkdir -p case/KorvaneNews
printf '## Interface: 110000\n## Version: 7.4\n' > case/KorvaneNews/KorvaneNews.toc
printf 'a' > case/KorvaneNews/main.lua
printf 'b' > case/KorvaneNews/MAIN.LUA
(cd case && zip -q -r -D "$out/case_clash.zip" KorvaneNews)
python3 - "$out" <<'PY'
import sys, zipfile
out = sys.argv[1]
toc = b"## Interface: 110000\n## Version: 7.5\n"
for name, second in (("dot_part_duplicate.zip", "KorvaneNews/./Core.lua"),
                     ("double_slash_duplicate.zip", "KorvaneNews//Core.lua"),
                     ("backslash_duplicate.zip", "KorvaneNews\\Core.lua")):
    with zipfile.ZipFile(out + "/" + name, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("KorvaneNews/KorvaneNews.toc", toc)
        z.writestr("KorvaneNews/Core.lua", b"a")
        z.writestr(second, b"b")
PY
