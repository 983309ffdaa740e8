"""Reads back what a Windows program says of itself: its version resource,
its manifest, the language they are stored under, and the DLLs it imports,
and checks them against the release.

Usage: python3 pe_check.py PROGRAM.exe VERSION
"""
import sys
import xml.etree.ElementTree as ET

import pefile

RT_VERSION = 16
RT_MANIFEST = 24
POLISH = 0x0415
# Windows Vista, 7, 8, 8.1, and 10 and 11.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}

path, version = sys.argv[1], sys.argv[2]
pe = pefile.PE(path)
faults = []


def expect(what, found, wanted):
    if found != wanted:
        faults.append(f"{what}: {found!r}, not {wanted!r}")


tables = [st for fi in pe.FileInfo[0] if fi.Key == b"StringFileInfo" for st in fi.StringTable]
expect("string tables", [st.LangID for st in tables], [b"041504E2"])
strings = {k.decode(): v.decode() for st in tables for k, v in st.entries.items()}
for name in ("FileVersion", "ProductVersion"):
    expect(name, strings.get(name), version)
expect("OriginalFilename", strings.get("OriginalFilename"), "algorytm liczby pierwsze.exe")
for name in ("ProductName", "FileDescription", "InternalName"):
    if not strings.get(name):
        faults.append(f"{name} is not set")
translations = [v.entry for fi in pe.FileInfo[0] if fi.Key == b"VarFileInfo" for v in fi.Var]
expect("Translation", translations, [{b"Translation": "0x0415 0x04e2"}])
major, minor, patch = (int(n) for n in version.split("."))
fixed = pe.VS_FIXEDFILEINFO[0]
packed = (major << 16 | minor, patch << 16)
expect("fixed file version", (fixed.FileVersionMS, fixed.FileVersionLS), packed)
expect("fixed product version", (fixed.ProductVersionMS, fixed.ProductVersionLS), packed)

# Every resource by its kind, with the language it is stored under.
resources = [
    (kind.id, lang.id, lang.data.struct)
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries
    for entry in kind.directory.entries
    for lang in entry.directory.entries
]
for kind, name in ((RT_VERSION, "version resource"), (RT_MANIFEST, "manifest")):
    expect(f"{name}'s languages", [hex(lang) for k, lang, _ in resources if k == kind], [hex(POLISH)])
manifests = [pe.get_data(data.OffsetToData, data.Size) for kind, _, data in resources if kind == RT_MANIFEST]
expect("manifests", len(manifests), 1)
if manifests:
    root = ET.fromstring(manifests[0])
    tags = {element.tag.split("}")[-1]: element for element in root.iter()}
    level = tags.get("requestedExecutionLevel")
    expect("requestedExecutionLevel", level is not None and level.get("level"), "asInvoker")
    found_os = {element.get("Id") for element in root.iter() if element.tag.endswith("}supportedOS")}
    expect("supportedOS", sorted(found_os), sorted(SUPPORTED_OS))
    if "activeCodePage" in tags:
        faults.append("the manifest sets the code page")

imports = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
expect("imports", imports, ["kernel32.dll", "msvcrt.dll"])

for fault in faults:
    print(f"{path}: {fault}", file=sys.stderr)
sys.exit(1 if faults else 0)
