"""Random C programs of two or three units for the differential checker.

A program is made of the shapes qv-dbg must read as gdb does: structure
and union tags that units share or define with other members, a tag only
declared in the first unit, typedef chains, pointers at and above
0x80000000, arrays of structures, enumerations (signed, unsigned, packed),
bitfields, _Bool, float and double, one tag defined again in the functions
and blocks of a unit, one name (`nv`) as global, file static, function
static, parameter, local at several depths, block static, `extern` in a
block, loop variable, recursive parameter and, in another unit, a static
function; static inline functions with statics of their own.

`generate(seed)` gives a Program: the units' sources and, for each marked
place ("/* @Pn */" on its line), the static-storage expressions that the
place sees (each a leaf: a scalar, a pointer, a member or an element) and
the names whose scope is checked there.
"""
import random

SHARED_NAME = "nv"
# Names looked up at every place and pc: the shared name, the static of the
# unit's own static inline functions, the static of the one every unit has.
LOOKED_UP = ["nv", "cnt", "hcnt"]


class Leaf:
    """One expression whose value, address and size are compared."""

    def __init__(self, expr, kind, category, addressable=True, settable=True, local=False):
        self.local = local  # of a variable in a frame: its size and its offset in the variable are compared
        self.expr = expr
        self.kind = kind  # "int", "float", "ptr"
        self.category = category
        self.addressable = addressable
        self.settable = settable


class T:
    """A C type: `decl(name)` declares it, `init(r)` an initializer, `leaves` its parts."""

    def decl(self, name):
        raise NotImplementedError


class Scalar(T):
    def __init__(self, cname, kind, size, signed):
        self.cname, self.kind, self.size, self.signed = cname, kind, size, signed

    def decl(self, name):
        return "%s %s" % (self.cname, name)

    def spec(self):
        return self.cname

    def init(self, r):
        if self.kind == "float":
            return "%s" % (r.randint(-4000, 4000) / 8.0)
        if self.cname == "_Bool":
            return str(r.randint(0, 1))
        bits = 8 * self.size
        if self.signed:
            return str(r.randint(-(1 << (bits - 1)), (1 << (bits - 1)) - 1)) + ("LL" if bits == 64 else "")
        return str(r.randint(0, (1 << bits) - 1)) + ("ULL" if bits == 64 else "U")

    def leaves(self, expr, cat, r):
        return [Leaf(expr, self.kind, cat + "." + self.cname.replace(" ", "_"))]


SCALARS = [
    Scalar("char", "int", 1, True), Scalar("signed char", "int", 1, True), Scalar("unsigned char", "int", 1, False),
    Scalar("short", "int", 2, True), Scalar("unsigned short", "int", 2, False), Scalar("int", "int", 4, True),
    Scalar("unsigned int", "int", 4, False), Scalar("long", "int", 4, True), Scalar("long long", "int", 8, True),
    Scalar("unsigned long long", "int", 8, False), Scalar("_Bool", "int", 1, False),
    Scalar("float", "float", 4, True), Scalar("double", "float", 8, True),
]


class Typedef(T):
    def __init__(self, name, target, qualifiers=""):
        self.name, self.target, self.qualifiers = name, target, qualifiers

    def decl(self, name):
        return "%s %s" % (self.name, name)

    def spec(self):
        return self.name

    def init(self, r):
        return self.target.init(r)

    def leaves(self, expr, cat, r):
        return self.target.leaves(expr, cat + ".typedef", r)

    def definition(self):
        return "typedef " + self.qualifiers + self.target.decl(self.name) + ";\n"


class Enum(T):
    def __init__(self, tag, values, packed):
        self.tag, self.values, self.packed = tag, values, packed

    def decl(self, name):
        return "enum %s %s" % (self.tag, name)

    def spec(self):
        return "enum " + self.tag

    def definition(self):
        body = ", ".join("%s_%d = %s" % (self.tag.upper(), i, v) for i, v in enumerate(self.values))
        return "enum %s%s { %s };\n" % ("__attribute__((packed)) " if self.packed else "", self.tag, body)

    def init(self, r):
        return "%s_%d" % (self.tag.upper(), r.randrange(len(self.values)))

    def leaves(self, expr, cat, r):
        return [Leaf(expr, "int", cat + ".enum" + (".packed" if self.packed else ""))]


class Pointer(T):
    def __init__(self, target, value, cat):
        self.target, self.value, self.cat = target, value, cat  # value: C text; cat: what it points at

    def decl(self, name):
        return self.target.decl("*" + name)

    def init(self, r):
        return self.value

    def leaves(self, expr, cat, r):
        out = [Leaf(expr, "ptr", cat + ".ptr." + self.cat)]
        target = self.target
        while isinstance(target, Typedef):
            target = target.target
        if isinstance(target, TagRef):
            target = target.resolved()
        if self.cat in ("obj", "opaque") and isinstance(target, Struct):
            for leaf in target.leaves(expr + "->@", cat + ".deref." + self.cat, r):
                leaf.expr = leaf.expr.replace("->@.", "->")
                out.append(leaf)
        return out


class Array(T):
    def __init__(self, elem, count):
        self.elem, self.count = elem, count

    def decl(self, name):
        return self.elem.decl("%s[%d]" % (name, self.count))

    def init(self, r):
        return "{" + ", ".join(self.elem.init(r) for _ in range(self.count)) + "}"

    def leaves(self, expr, cat, r):
        out = []
        for i in sorted({0, self.count - 1}):
            out += self.elem.leaves("%s[%d]" % (expr, i), cat + ".elem", r)
        return out


class Struct(T):
    """A structure or union; `members` are (name, type, bits or 0); name None for an anonymous member."""

    def __init__(self, kind, tag, members):
        self.kind, self.tag, self.members = kind, tag, members
        self.category = "tag"

    def body(self):
        parts = []
        for name, t, bits in self.members:
            if name is None:
                parts.append(t.body() + ";")
            elif bits:
                parts.append("%s : %d;" % (t.decl(name), bits))
            else:
                parts.append(t.decl(name) + ";")
        return "%s %s{ %s }" % (self.kind, (self.tag + " ") if self.tag else "", " ".join(parts))

    def decl(self, name):
        if self.tag:
            return "%s %s %s" % (self.kind, self.tag, name)
        return "%s %s" % (self.body(), name)

    def spec(self):
        return "%s %s" % (self.kind, self.tag) if self.tag else self.body()

    def definition(self):
        return self.body() + ";\n"

    def init(self, r):
        parts = []
        for name, t, bits in self.members:
            if bits:
                parts.append(str(r.randint(0, (1 << (bits - 1)) - 1)))
            else:
                parts.append(t.init(r))
            if self.kind == "union":
                break
        return "{" + ", ".join(parts) + "}"

    def leaves(self, expr, cat, r):
        out = []
        mine = cat + "." + self.kind + ("." + self.category if self.tag else ".anon")
        for name, t, bits in self.members:
            if name is None:
                out += t.leaves(expr, mine + ".anonmember", r)
                continue
            if bits:
                out.append(Leaf(expr + "." + name, "int", mine + ".bitfield", addressable=False))
            else:
                out += t.leaves(expr + "." + name, mine, r)
        return out


class TagRef(T):
    """`struct TAG` where the tag's definition is elsewhere (a declared-only tag)."""

    def __init__(self, kind, tag, definition=None):
        self.kind, self.tag, self.definition_ = kind, tag, definition

    def decl(self, name):
        return "%s %s %s" % (self.kind, self.tag, name)

    def resolved(self):
        return self.definition_


class Unit:
    def __init__(self, index):
        self.index = index
        self.name = "u%d.c" % index
        self.head = []  # file-scope definitions
        self.body = []  # functions
        self.places = []  # Place
        self.unit_leaves = []  # leaves of file-scope variables, checked at the unit's first place


class Place:
    def __init__(self, unit, line_index, leaves, names):
        self.unit = unit
        self.line_index = line_index  # index into the unit's body lines; made a line number later
        self.leaves = leaves
        self.names = names
        self.line = 0
        self.label = ""


class Program:
    def __init__(self, seed, units):
        self.seed = seed
        self.units = units

    def sources(self):
        return {u.name: u.text for u in self.units}

    def places(self):
        return [p for u in self.units for p in u.places]


class Generator:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.seed = seed
        self.counter = 0

    def fresh(self, stem):
        self.counter += 1
        return "%s%d" % (stem, self.counter)

    def scalar(self):
        return self.r.choice(SCALARS)

    def int_scalar(self):
        return self.r.choice([s for s in SCALARS if s.kind == "int" and s.cname != "_Bool"])

    def struct_type(self, kind, tag, depth=0, allow_bits=True, prefix="m"):
        r = self.r
        members = []
        for i in range(r.randint(1, 5)):
            name = "%s%d" % (prefix, i)
            choice = r.random()
            if choice < 0.12 and allow_bits and kind == "struct":
                base = r.choice(["int", "unsigned int", "unsigned char", "short"])
                t = next(s for s in SCALARS if s.cname == base)
                members.append((name, t, r.randint(1, min(8 * t.size - 1, 13))))
            elif choice < 0.2 and depth < 2:
                members.append((name, self.struct_type(r.choice(["struct", "union"]), None, depth + 1), 0))
            elif choice < 0.26 and depth < 2 and kind == "struct":
                members.append((None, self.struct_type(r.choice(["struct", "union"]), None, depth + 1, False,
                                                         self.fresh("a") + "_"), 0))
            elif choice < 0.36:
                members.append((name, Array(self.scalar(), r.randint(1, 4)), 0))
            else:
                members.append((name, self.scalar(), 0))
        if kind == "union":  # its first member is the initialized one: keep it plain
            members = [m for m in members if m[0] is not None] or [("m0", self.scalar(), 0)]
            members = [(n, t, 0) for n, t, b in members]
        return Struct(kind, tag, members)

    def generate(self):
        r = self.r
        nunits = r.choice([2, 3, 3])
        units = [Unit(i) for i in range(nunits)]
        # Tags shared by every unit that defines them, and tags each unit defines its own way.
        shared = {}
        for tag in ("rec", "pair"):
            shared[tag] = self.struct_type(r.choice(["struct", "struct", "union"]), tag)
            shared[tag].category = "shared"
        clash_tags = ["node", "item"]
        opaque_owner = r.randrange(1, nunits)
        opaque = self.struct_type("struct", "opq")
        opaque.category = "opaque"
        nv_roles = {0: "global"}
        for u in units[1:]:
            nv_roles[u.index] = r.choice(["static", "function", "extern"])
        if "function" not in nv_roles.values():
            nv_roles[nunits - 1] = "function"

        for u in units:
            self.fill_unit(u, units, shared, clash_tags, opaque if u.index == opaque_owner else None,
                           opaque if u.index == 0 else None, nv_roles[u.index])
        for u in units:
            lines = ["/* unit %d of program %d */" % (u.index, self.seed)] + u.head + [""] + u.body
            # Places: their line numbers.
            text = "\n".join(lines) + "\n"
            u.text = text
            for number, line in enumerate(lines, 1):
                at = line.find("/* @P")
                if at >= 0:
                    label = line[at + 4:line.index(" */", at)]
                    for p in u.places:
                        if p.label == label:
                            p.line = number
        return Program(self.seed, units)

    def variable(self, u, t, name, cat, storage="", used=True):
        attr = " __attribute__((used))" if used and storage == "static" else ""
        u.head.append("%s%s%s = %s;" % (storage + " " if storage else "", t.decl(name), attr, t.init(self.r)))
        u.unit_leaves += t.leaves(name, cat, self.r)

    def fill_unit(self, u, units, shared, clash_tags, opaque_def, opaque_decl, nv_role):
        r = self.r
        k = u.index
        head = u.head
        if k == 0:
            head.append("int sink;")
            # What the compilers call to copy or clear a local structure (never run).
            head.append("void *memcpy(void *d, const void *s, unsigned n) { return (char *)d + n + (s != 0); }")
            head.append("void *memset(void *d, int c, unsigned n) { return (char *)d + n + c; }")
        else:
            head.append("extern int sink;")
        if opaque_decl is not None:
            # Only declared here, linked first; its one definition is in another unit.
            head.append("struct opq;")
            head.append("extern struct opq opq_obj;")
            ref = TagRef("struct", "opq", opaque_decl)
            self.variable(u, Pointer(ref, "&opq_obj", "opaque"), "popq", "opaque")
        tags = {}
        for tag, t in shared.items():
            if r.random() < 0.7:
                head.append(t.definition().rstrip())
                tags[tag] = t
        for tag in clash_tags:
            if r.random() < 0.8:
                t = self.struct_type(r.choice(["struct", "struct", "union"]), tag)
                t.category = "clash"
                head.append(t.definition().rstrip())
                tags[tag] = t
        if opaque_def is not None:
            head.append(opaque_def.definition().rstrip())
            self.variable(u, opaque_def, "opq_obj", "opaquedef")
        # Enumerations and typedef chains.
        enums = []
        for i in range(r.randint(0, 2)):
            tag = "e%d_%d" % (k, i)
            kind = r.random()
            if kind < 0.3:
                values = [str(r.randint(-5, 5)) for _ in range(3)]
            elif kind < 0.5:
                values = ["0xF0000000u", "1", "2"]
            else:
                values = [str(r.randint(0, 200)) for _ in range(3)]
            e = Enum(tag, values, kind >= 0.5 and r.random() < 0.4)
            head.append(e.definition().rstrip())
            enums.append(e)
        typedefs = []
        for i in range(r.randint(0, 3)):
            base = r.choice(list(tags.values()) + enums + [self.scalar()] + typedefs) if (tags or enums or typedefs) \
                else self.scalar()
            td = Typedef("t%d_%d" % (k, i), base, r.choice(["", "", "const ", "volatile ", "const volatile "]))
            head.append(td.definition().rstrip())
            typedefs.append(td)
        pool = list(tags.values()) + enums + typedefs + [self.scalar() for _ in range(3)]
        # The unit's variables.
        objects = []
        for i in range(r.randint(3, 7)):
            t = r.choice(pool)
            shape = r.random()
            name = "g%d_%d" % (k, i)
            if shape < 0.2 and isinstance(t, (Struct, Typedef)):
                t = Array(t, r.randint(2, 3))
            elif shape < 0.3:
                t = Array(self.scalar(), r.randint(2, 5))
            elif shape < 0.36:
                t = Array(Array(self.scalar(), r.randint(2, 4)), r.randint(2, 3))
            storage = "static" if r.random() < 0.3 else ""
            self.variable(u, t, name, "global" if not storage else "filestatic", storage)
            if not isinstance(t, Array):
                objects.append((name, t))

        # A structure that points to its own tag, each unit's own layout of it.
        self.linked(u)
        # A function pointer.
        head.append("int f%d_uses(int x);" % k)
        self.variable(u, Scalar("int", "ptr", 4, False), "(*fp%d)(int)" % k, "funcptr")
        u.head[-1] = u.head[-1].split(" = ")[0] + " = f%d_uses;" % k
        u.unit_leaves[-1] = Leaf("fp%d" % k, "ptr", "funcptr")
        # Same-named file statics in every unit.
        self.variable(u, self.int_scalar(), "st_common", "samename", "static")
        # Pointers: above 0x80000000, at 0, and at objects of this unit.
        for i in range(r.randint(1, 3)):
            value = r.choice(["0xFFFFFFF0", "0x80000000", "0x9ABCDEF4", "0x10", "0"])
            target = r.choice([s for s in SCALARS if s.kind != "float"] + [SCALARS[-1]])
            self.variable(u, Pointer(target, "(%s)%s" % (target.decl("*").replace(" *", "*"), value), "hi"),
                          "hp%d_%d" % (k, i), "hiptr")
        # Pointers compared (unsigned), and a scalar indexed (refused, as C and gdb refuse it).
        pointers = [l.expr for l in u.unit_leaves if l.category.startswith("hiptr")]
        for i in range(len(pointers) - 1):
            op = r.choice([">", "<", ">=", "<=", "==", "!="])
            u.unit_leaves.append(Leaf("%s %s %s" % (pointers[i], op, pointers[i + 1]), "int", "hiptr.compare",
                                      addressable=False, settable=False))
        for name, t in objects:
            if isinstance(t, Scalar):
                u.unit_leaves.append(Leaf(name + "[1]", "int", "scalar.indexed", addressable=False, settable=False))
                break
        for i, (name, t) in enumerate(objects[:3]):
            base = t
            while isinstance(base, Typedef):
                base = base.target
            if isinstance(base, Struct):
                self.variable(u, Pointer(t, "&" + name, "obj"), "po%d_%d" % (k, i), "objptr")
        if nv_role == "global":
            head.append("int nv = 11;")
            u.unit_leaves.append(Leaf("nv", "int", "nv.global"))
        elif nv_role == "static":
            head.append("static int nv __attribute__((used)) = 22;")
            u.unit_leaves.append(Leaf("nv", "int", "nv.filestatic"))
        elif nv_role == "extern":
            head.append("extern int nv;")
            u.unit_leaves.append(Leaf("nv", "int", "nv.externfile"))
        self.functions(u, tags, nv_role)

    def linked(self, u):
        r = self.r
        members = [("v", "int"), ("next", "struct lnk *")]
        for extra in ("w", "c", "d"):
            if r.random() < 0.5:
                members.append((extra, {"w": "short", "c": "char", "d": "double"}[extra]))
        r.shuffle(members)
        body = " ".join("%s %s;" % (t, n) for n, t in members)
        u.head.append("struct lnk { %s };" % body)

        def init(other):
            values = {"v": str(r.randint(1, 1000)), "next": "&" + other, "w": str(r.randint(-300, 300)),
                      "c": str(r.randint(1, 100)), "d": str(r.randint(1, 64) / 4.0)}
            return "{" + ", ".join(values[n] for n, _ in members) + "}"

        a, b = "lka%d" % u.index, "lkb%d" % u.index
        u.head.append("extern struct lnk %s;" % b)
        u.head.append("struct lnk %s = %s;" % (a, init(b)))
        u.head.append("struct lnk %s = %s;" % (b, init(a)))
        kinds = {"v": "int", "next": "ptr", "w": "int", "c": "int", "d": "float"}
        for var in (a,):
            for path in ("", ".next->next", ".next->next->next"):
                for n, _ in members:
                    u.unit_leaves.append(Leaf(var + path + "." + n if not path else var + path + "->" + n
                                              if False else var + path + "." + n, kinds[n], "linked"))
        for leaf in u.unit_leaves[-3 * len(members):]:
            leaf.expr = leaf.expr.replace("->next.", "->next->").replace(".next->next.", ".next->next->")

    def locals(self, t, name, category):
        """The leaves of a local variable `name` of type `t`, each with its size and place in the variable."""
        out = []
        for leaf in t.leaves(name, category, self.r):
            if leaf.addressable and "->" not in leaf.expr:
                leaf.local = True
                out.append(leaf)
        out.append(Leaf(name, "other", category + ".whole", local=True))
        return out

    def place(self, u, leaves, names):
        label = "P%d_%d" % (u.index, len(u.places))
        p = Place(u, 0, leaves, names)
        p.label = label
        u.places.append(p)
        return "/* @%s */" % label

    def functions(self, u, tags, nv_role):
        r = self.r
        k = u.index
        body = u.body
        names = [SHARED_NAME] if nv_role != "function" else [SHARED_NAME]
        fn = lambda stem: "f%d_%s" % (k, stem)
        # A static inline function that every unit has, as from a header, with its static.
        body += ["static inline int hinl(int x)", "{", "  static int hcnt __attribute__((used)) = %d;" % (4 + k),
                 "  hcnt += x; %s" % self.place(u, [Leaf("hcnt", "int", "inline.header")], names),
                 "  return hcnt;", "}", ""]
        # The first function sees every variable of the unit.
        body += ["int %s(int x)" % fn("uses"), "{",
                 "  sink += x + hinl(x); %s" % self.place(u, list(u.unit_leaves), names), "  return sink;", "}",
                 ""]
        if nv_role == "function":
            body += ["static int nv(int x)", "{", "  return x + sink; %s" % self.place(u, [], names), "}", "",
                     "int %s(int x) { return nv(x) + 1; }" % fn("callnv"), ""]
        templates = ["param", "fstatic", "depths", "bstatic", "loop", "rec", "tagagain", "blocks", "inline"]
        if nv_role in ("global", "extern"):
            templates.append("hidden")
        chosen = r.sample(templates, r.randint(3, len(templates)))
        if nv_role == "function":
            # A static function nv: no parameter or variable in the unit may use its name as a global in sight.
            pass
        for t in chosen:
            getattr(self, "fn_" + t)(u, fn(t), tags, names)

    # Function shapes. Each places "@" markers on lines whose leaves are static storage in sight.
    def fn_param(self, u, name, tags, names):
        u.body += ["int %s(int nv)" % name, "{", "  sink += nv * 2; %s" % self.place(u, [], names),
                   "  return sink;", "}", ""]

    def fn_fstatic(self, u, name, tags, names):
        leaf = [Leaf("nv", "int", "nv.fnstatic")]
        u.body += ["int %s(int n)" % name, "{", "  static int nv __attribute__((used)) = %d;" % self.r.randint(1, 99),
                   "  nv += n; %s" % self.place(u, leaf, names), "  return nv;", "}", ""]

    def fn_depths(self, u, name, tags, names):
        p = lambda: self.place(u, [], names)
        u.body += ["int %s(int n)" % name, "{", "  int nv = n + 1;", "  sink += nv; " + p(), "  {",
                   "    int nv = n + 2;", "    sink += nv; " + p(), "    {", "      int nv = n * 3;",
                   "      sink += nv; " + p(), "    }", "    sink += nv; " + p(), "  }", "  return sink + nv; " + p(),
                   "}", ""]

    def fn_bstatic(self, u, name, tags, names):
        leaf = [Leaf("nv", "int", "nv.blockstatic")]
        u.body += ["int %s(int n)" % name, "{", "  {", "    static int nv __attribute__((used)) = 5;",
                   "    n += nv++; " + self.place(u, leaf, names), "  }", "  return n + sink; " + self.place(u, [], names),
                   "}", ""]

    def fn_loop(self, u, name, tags, names):
        u.body += ["int %s(int n)" % name, "{", "  int total = 0;", "  for (int nv = 0; nv < n; ++nv)",
                   "    total += nv; " + self.place(u, [], names), "  return total + sink; " + self.place(u, [], names),
                   "}", ""]

    def fn_rec(self, u, name, tags, names):
        u.body += ["int %s(int nv)" % name, "{", "  if (nv <= 0)", "    return sink; " + self.place(u, [], names),
                   "  return nv + %s(nv - 1); " % name + self.place(u, [], names), "}", ""]

    def fn_hidden(self, u, name, tags, names):
        leaf = [Leaf("nv", "int", "nv.fnstatic")]
        u.body += ["int %s(int n)" % name, "{", "  static int nv __attribute__((used)) = 2;",
                   "  sink = nv; " + self.place(u, leaf, names), "  {", "    extern int nv;",
                   "    sink = nv + n; " + self.place(u, [Leaf("nv", "int", "nv.externblock")], names), "  }",
                   "  return nv + sink; " + self.place(u, leaf, names), "}", ""]

    def fn_tagagain(self, u, name, tags, names):
        r = self.r
        tag = r.choice(["node", "item", "rec", "pair", "L"])
        t = self.struct_type(r.choice(["struct", "struct", "union"]), tag)
        t.category = "again"
        var = self.fresh("l")
        leaves = t.leaves(var, "again", r) + [Leaf("sizeof(%s)" % var, "int", "again.sizeof")]
        local = self.fresh("lv")
        t2 = self.struct_type(r.choice(["struct", "union"]), tag)
        locals_ = self.locals(t2, local, "local.again")
        u.body += ["int %s(int x)" % name, "{",
                   "  static %s %s __attribute__((used)) = %s;" % (t.body(), var, t.init(r)),
                   "  sink += x + (int)sizeof %s; " % var + self.place(u, leaves, names),
                   "  {", "    %s %s = %s;" % (t2.body(), local, t2.init(r)),
                   "    sink += (int)sizeof %s + *(volatile char *)&%s; " % (local, local)
                   + self.place(u, locals_, names), "  }", "  return sink;", "}", ""]

    def fn_blocks(self, u, name, tags, names):
        r = self.r
        tag = r.choice(["B", "node", "item"])
        lines = ["int %s(int x)" % name, "{"]
        # Half the time both blocks' statics have one name (clang files both at the function's level).
        same = self.fresh("bs") if r.random() < 0.5 else None
        for i, cond in enumerate(["if (x)", "else"]):
            t = self.struct_type(r.choice(["struct", "union"]), tag)
            t.category = "block"
            var = same or self.fresh("b")
            leaves = t.leaves(var, "blockagain" + (".samename" if same else ""), r)
            local = self.fresh("lv")
            t2 = t  # the block's own definition of the tag
            decl = "%s %s %s" % (t.kind, tag, local)
            leaves += self.locals(t2, local, "local.block")
            lines += ["  %s {" % cond, "    static %s %s __attribute__((used)) = %s;" % (t.body(), var, t.init(r)),
                      "    %s = %s;" % (decl, t2.init(r)),
                      "    x += (int)sizeof %s + *(volatile char *)&%s; " % (var, local)
                      + self.place(u, leaves, names), "  }"]
        lines += ["  return x + sink;", "}", ""]
        u.body += lines

    def fn_inline(self, u, name, tags, names):
        var = "cnt"
        inl = "inl_" + name
        leaf = [Leaf(var, "int", "inline.static")]
        u.body += ["static inline int %s(int x)" % inl, "{", "  static int %s __attribute__((used)) = 3;" % var,
                   "  %s += x; " % var + self.place(u, leaf, names), "  return %s;" % var, "}", "",
                   "int %s(int x) { return %s(x) + %s(x + 1); }" % (name, inl, inl), ""]


def generate(seed):
    return Generator(seed).generate()


if __name__ == "__main__":
    import sys

    program = generate(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
    for unit in program.units:
        print("==== " + unit.name)
        print(unit.text)
        for p in unit.places:
            print("  %s line %d: %s" % (p.label, p.line, " ".join(l.expr for l in p.leaves)))
