#!/usr/bin/env bash
# Remakes the fuzz seeds that are built from sources: the qv-as object and
# image and the C-compiler images of fuzz/dwarf_corpus (from the debugger's
# test fixtures), the hostile shapes of images in fuzz/dwarf_corpus (made
# from the qv-as image, and small ones of the debug tables' tests written by
# bench/dwarf_shapes.cpp) and fuzz/qvmodel_corpus, and the qv-as object in
# fuzz/qvld_layout_corpus/sum and fuzz/qvld_link_corpus/dwarf_example (from
# examples/sum.s).
#
#   fuzz/make_seeds.sh [BUILD]     BUILD: the build folder with qv-as and qv-ld (default build)
#
# The sources are copied into a scratch folder and built there, and no seed
# may hold the scratch folder's path or the checkout's: the folders the seeds
# name are written as /proc/self/cwd, the reader's current folder. qv-as is
# given its source as /proc/self/cwd/NAME; the C compiler compiles src/*.c by
# their full names from obj/ (so the units name their files with a folder
# and the line tables list it) and maps the scratch folder to
# /proc/self/cwd. The same tools give the same bytes on every machine.
#
# The other seeds are hand-made or were found by the fuzzers and stay as they
# are: unit_sibling_walk.bin is a fuzzer's mutation of an earlier
# gcc_two_units.bin, kept for the walk it once trapped; the folder in its
# line table reads ././././././././././tests/fixtures/debugger.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=$(cd "${1:-build}" && pwd)
qvas=$build/src/qvas/qv-as
qvld=$build/src/qvld/qv-ld
for tool in "$qvas" "$qvld"; do
  [ -x "$tool" ] || { echo "make_seeds.sh: no $tool: build qv-as and qv-ld first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples" "$work/src" "$work/obj"
# The example with one more paragraph, of one command with two value words:
# its .text then ends off an 8-byte boundary, and ALIGN(8) has to move .data.
{ cat examples/sum.s; printf '\nlast:\n        setjf_l 0, done\n        complete\n'; } >"$work/examples/sum.s"
cp tests/fixtures/debugger/sum.s tests/fixtures/debugger/gap.s "$work/"
cp tests/fixtures/debugger/units_a.c tests/fixtures/debugger/units_b.c "$work/src/"
cp -r tests/fixtures/debugger/c_units "$work/src/"
cd "$work"

# The script that keeps the debug sections in a qv-ld image.
debug_script='SECTIONS { .text 0 : { *(.text) } .data ALIGN(8) : { *(.data) *(.bss) } .debug_info 0 : { *(.debug_info) } .debug_line 0 : { *(.debug_line) } .debug_abbrev 0 : { *(.debug_abbrev) } }'

"$qvas" -o example.o /proc/self/cwd/examples/sum.s
"$qvas" -o sum.o /proc/self/cwd/sum.s
printf '%s\n' "$debug_script" >debug.ld
"$qvld" -T debug.ld -o sum.bin sum.o
# A line table that libdwarf refuses part-way (a row 2^31 lines below the
# last).
"$qvas" -o gap.o /proc/self/cwd/gap.s
"$qvld" -T debug.ld -o gap.bin gap.o
(cd obj && gcc -m32 -gdwarf-4 -O0 -fdebug-prefix-map="$work"=/proc/self/cwd -c "$work"/src/units_a.c "$work"/src/units_b.c &&
   ld -m elf_i386 -N --no-warn-rwx-segments -e 0 -o ../units.bin units_a.o units_b.o)
# The two C units of c_units at DWARF 5, with basic_block on every .loc:
# gcc's at -O1 (inlined code, location lists) and clang's (addresses by
# .debug_addr index).
for cc in gcc clang; do
  flags="-gdwarf-5 -O1"
  [ "$cc" = clang ] && flags="-gdwarf-5 -O0 -fno-addrsig"
  (cd obj && for u in m g; do
     $cc -m32 $flags -fdebug-prefix-map="$work"=/proc/self/cwd -S "$work/src/c_units/$u.c" -o "$cc-$u.s" &&
       sed -i 's/^\(\s*\.loc\s[^#]*\)/\1 basic_block /' "$cc-$u.s" &&
       $cc -m32 -gdwarf-5 -c "$cc-$u.s" -o "$cc-$u.o"
   done &&
   ld -m elf_i386 -N --no-warn-rwx-segments -e 0 -o "../c_units_dwarf5_$cc.bin" "$cc-m.o" "$cc-g.o")
done
# All five units of c_units in the shapes whose addresses are range lists:
# gcc -O2 at DWARF 4 (.debug_ranges, a hot and a cold part, .debug_loc),
# gcc's function sections at DWARF 5 (.debug_rnglists by offset) and clang
# -O2 at DWARF 5 (range and location lists by index, frame bases that are
# one register).
for shape in "gcc dwarf4_gcc_O2 -gdwarf-4 -O2" "gcc dwarf5_gcc_sections -gdwarf-5 -O0 -ffunction-sections" \
             "clang dwarf5_clang_O2 -gdwarf-5 -O2 -fno-addrsig"; do
  set -- $shape
  cc=$1 name=$2
  shift 2
  (cd obj && objects="" && for u in m g s x/u y/u; do
     o="$name-${u//\//-}"
     $cc -m32 "$@" -fdebug-prefix-map="$work"=/proc/self/cwd -S "$work/src/c_units/$u.c" -o "$o.s" &&
       sed -i 's/^\(\s*\.loc\s[^#]*\)/\1 basic_block /' "$o.s" &&
       $cc -m32 "$@" -c "$o.s" -o "$o.o" || exit 1
     objects="$objects $o.o"
   done &&
   ld -m elf_i386 -N --no-warn-rwx-segments -e 0 -o "../c_units_$name.bin" $objects)
done

mkdir seeds
# Small images of the shapes that once cost out of proportion to their
# bytes: functions naming one long range list (.debug_ranges, and DWARF 5's
# .debug_rnglists), functions naming lists of the last of many range-list
# tables, and compressed headers over one zlib stream that gives a byte
# more than each claims.
g++ -std=c++17 -I"$top/tests/common" "$top/bench/dwarf_shapes.cpp" -lz -o shapes
./shapes shared-ranges seeds/shared_range_list_dwarf4.bin 40 100
./shapes shared-rnglists seeds/shared_range_list_dwarf5.bin 40 100
./shapes tables seeds/rnglists_many_tables.bin 100 40
./shapes lying seeds/compressed_headers_one_lying_stream.bin 16 65536
# And entries naming the same bytes many times: a DWARF 5 line table of
# many files, labels with DW_AT_stmt_list, one long expression reached
# through variables' type (DWARF 4 and 5) or their abstract origin, one
# .debug_loc list named by many members.
./shapes line-files seeds/line_table_many_files.bin 300 0
./shapes stmt-entries seeds/stmt_list_on_labels.bin 40 40
./shapes expr-type seeds/type_long_expression_dwarf4.bin 20 300
./shapes expr-type5 seeds/type_long_expression_dwarf5.bin 20 300
./shapes origins seeds/origins_long_expression.bin 20 300
./shapes shared-loc seeds/member_location_list.bin 20 40
# Hostile shapes of images: the one-unit image with its sections numbered
# the extended way, with an empty .debug_abbrev, and with its .debug_line
# compressed (objcopy, which takes the image as plain ELF32), soundly and
# claiming 4 GiB, 1,099 times its size or (GNU's form) 2^63 bytes; and, for
# the model, 512 program headers over the same 64 bytes, and program
# headers counted the extended way (e_phnum 0xFFFF, the count in section 0).
objcopy -I elf32-little -O elf32-little --compress-debug-sections=zlib-gabi sum.bin packed.bin
objcopy -I elf32-little -O elf32-little --compress-debug-sections=zlib-gnu sum.bin packed_gnu.bin
python3 - <<'PY'
import struct

def u(b, at, n):
    return int.from_bytes(b[at:at + n], 'little')

def put(b, at, v, n):
    b[at:at + n] = v.to_bytes(n, 'little')

def header(b, name):
    shoff, count, names = u(b, 32, 4), u(b, 48, 2), u(b, 50, 2)
    table = u(b, shoff + names * 40 + 16, 4)
    for i in range(1, count):
        h = shoff + i * 40
        at = table + u(b, h, 4)
        if b[at:at + len(name) + 1] == name.encode() + b'\0':
            return h
    raise SystemExit('no section ' + name)

def write(name, b):
    open('seeds/' + name, 'wb').write(bytes(b))

plain = bytearray(open('sum.bin', 'rb').read())
b = bytearray(plain)
zero = u(b, 32, 4)
put(b, zero + 20, u(b, 48, 2), 4)
put(b, 48, 0, 2)
put(b, zero + 24, u(b, 50, 2), 4)
put(b, 50, 0xFFFF, 2)
write('qvas_extended_numbering.bin', b)
b = bytearray(plain)
put(b, header(b, '.debug_abbrev') + 20, 0, 4)
write('qvas_empty_debug_abbrev.bin', b)
packed = bytearray(open('packed.bin', 'rb').read())
write('qvas_compressed_line.bin', packed)
h = header(packed, '.debug_line')
for name, claim in (('4gib', 0xFFFFFFFF), ('1099x', u(packed, h + 20, 4) * 1099)):
    b = bytearray(packed)
    put(b, u(b, h + 16, 4) + 4, claim, 4)
    write('qvas_compressed_line_claims_' + name + '.bin', b)
b = bytearray(open('packed_gnu.bin', 'rb').read())
at = u(b, header(b, '.zdebug_line') + 16, 4)
b[at + 4:at + 12] = (1 << 63).to_bytes(8, 'big')
write('qvas_zdebug_line_claims_2pow63.bin', b)

def image(headers, data, tail=b''):
    # ELF32 executable for the D6: headers right after the ELF header, then
    # the data they name, then `tail` (section headers, when given).
    e = bytearray(52)
    e[0:7] = b'\x7fELF\x01\x01\x01'
    struct.pack_into('<HHIIIIIHHHHHH', e, 16, 2, 0x8200, 1, 0, 52, 0, 0, 52, 32,
                     min(len(headers), 0xFFFF), 40, 0, 0)
    table = b''.join(struct.pack('<8I', *h) for h in headers)
    return e, table, data, tail

offset = 52 + 32 * 512
paragraph = bytes.fromhex('00000000') * 15 + struct.pack('<I', 0x40000)  # opcode 0, then the last-command bit
e, table, data, _ = image([(1, offset, (i % 8) * 16, (i % 8) * 16, 64, 64, 5, 4) for i in range(512)], paragraph)
write('many_headers_same_bytes.bin', e + table + data)
offset = 52 + 32 * 3
headers = [(1, offset, 0, 0, 16, 16, 5, 4), (1, offset, 0x1000, 0x1000, 16, 32, 6, 4), (4, 0, 0, 0, 0, 0, 4, 4)]
e, table, data, _ = image(headers, bytes(16))
section0 = struct.pack('<10I', 0, 0, 0, 0, 0, 0, 0, len(headers), 0, 0)
e = bytearray(e)
struct.pack_into('<I', e, 32, len(e) + len(table) + len(data))   # e_shoff
struct.pack_into('<HHH', e, 44, 0xFFFF, 40, 1)                  # e_phnum PN_XNUM, e_shentsize, e_shnum
write('phnum_extended.bin', e + table + data + section0)
PY
cp sum.o seeds/qvas_object_with_rel.bin
cp sum.bin seeds/qvas_one_unit.bin
cp gap.bin seeds/qvas_line_past_2pow31.bin
cp units.bin seeds/gcc_two_units.bin
cp c_units_dwarf5_gcc.bin c_units_dwarf5_clang.bin seeds/
cp c_units_dwarf4_gcc_O2.bin c_units_dwarf5_gcc_sections.bin c_units_dwarf5_clang_O2.bin seeds/
cp example.o seeds/sum
{ printf '%s\n' "$debug_script"; printf '\n--qvld-object--\n'; cat example.o; } >seeds/dwarf_example

for seed in seeds/*; do
  if grep -q -a -F -e "$work" -e "$top" "$seed"; then
    echo "make_seeds.sh: $seed holds a folder of this machine" >&2
    exit 1
  fi
done
cd "$top"
cp "$work"/seeds/qvas_object_with_rel.bin "$work"/seeds/qvas_one_unit.bin "$work"/seeds/gcc_two_units.bin \
   "$work"/seeds/c_units_dwarf5_gcc.bin "$work"/seeds/c_units_dwarf5_clang.bin \
   "$work"/seeds/qvas_extended_numbering.bin "$work"/seeds/qvas_empty_debug_abbrev.bin \
   "$work"/seeds/qvas_compressed_line*.bin "$work"/seeds/qvas_zdebug_line_claims_2pow63.bin \
   "$work"/seeds/c_units_dwarf4_gcc_O2.bin "$work"/seeds/c_units_dwarf5_gcc_sections.bin \
   "$work"/seeds/c_units_dwarf5_clang_O2.bin "$work"/seeds/shared_range_list_dwarf[45].bin \
   "$work"/seeds/rnglists_many_tables.bin "$work"/seeds/compressed_headers_one_lying_stream.bin \
   "$work"/seeds/line_table_many_files.bin "$work"/seeds/stmt_list_on_labels.bin \
   "$work"/seeds/type_long_expression_dwarf[45].bin "$work"/seeds/origins_long_expression.bin \
   "$work"/seeds/member_location_list.bin "$work"/seeds/qvas_line_past_2pow31.bin fuzz/dwarf_corpus/
cp "$work"/seeds/many_headers_same_bytes.bin "$work"/seeds/phnum_extended.bin fuzz/qvmodel_corpus/
cp "$work"/seeds/sum fuzz/qvld_layout_corpus/sum
cp "$work"/seeds/dwarf_example fuzz/qvld_link_corpus/dwarf_example
echo "remade: fuzz/dwarf_corpus/{qvas_object_with_rel,qvas_one_unit,gcc_two_units,c_units_dwarf5_gcc,c_units_dwarf5_clang}.bin" \
     "fuzz/dwarf_corpus/qvas_{extended_numbering,empty_debug_abbrev,compressed_line*,zdebug_line_claims_2pow63}.bin" \
     "fuzz/dwarf_corpus/c_units_{dwarf4_gcc_O2,dwarf5_gcc_sections,dwarf5_clang_O2}.bin" \
     "fuzz/dwarf_corpus/{shared_range_list_dwarf4,shared_range_list_dwarf5,rnglists_many_tables,compressed_headers_one_lying_stream}.bin" \
     "fuzz/dwarf_corpus/{line_table_many_files,stmt_list_on_labels,type_long_expression_dwarf4,type_long_expression_dwarf5}.bin" \
     "fuzz/dwarf_corpus/{origins_long_expression,member_location_list,qvas_line_past_2pow31}.bin" \
     "fuzz/qvmodel_corpus/{many_headers_same_bytes,phnum_extended}.bin" \
     "fuzz/qvld_layout_corpus/sum fuzz/qvld_link_corpus/dwarf_example"
