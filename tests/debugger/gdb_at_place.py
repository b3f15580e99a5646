# gdb commands that read and set C expressions as the code at an address
# sees them, in an image gdb does not run. Each variable of the expression
# is bound to the symbol that the block of that address finds (a static of
# a function or of a block included), through its address in a convenience
# variable, so that a tag another scope defines again keeps its own type:
#
#   qv-output 0x8049010 l0.a + 1    output (*$qv_l0).a + 1, or "error: ..."
#   qv-set 0x8049010 l0.a = 5       set var (*$qv_l0).a = 5
#   qv-bytes 0x8049010 l0.a         x/Nxb of the object and 8 bytes on each side
#
# An address of 0, or an extern declaration, binds a name to its global or
# file-static symbol.
import re

import gdb

# A name that does not follow "." or "->" (a member) nor a digit or a
# letter (a number such as 0xFF, a longer name).
NAME = re.compile(r"(?<![.\w])(?<!->)([A-Za-z_]\w*)")


def bound(address, expression):
    block = gdb.block_for_pc(address) if address != 0 else None

    def static(symbol):
        return symbol is not None and symbol.is_variable and symbol.addr_class == gdb.SYMBOL_LOC_STATIC

    def bind(match):
        name = match.group(1)
        symbol = gdb.lookup_symbol(name, block)[0] if block is not None else None
        # An extern declaration stands for the definition.
        if not static(symbol):
            symbol = gdb.lookup_global_symbol(name) or gdb.lookup_static_symbol(name)
        if not static(symbol):
            return name
        gdb.set_convenience_variable("qv_" + name, symbol.value().address)
        return "(*$qv_" + name + ")"

    return NAME.sub(bind, expression)


class AtPlace(gdb.Command):
    def __init__(self, name, run):
        super().__init__(name, gdb.COMMAND_DATA)
        self.run = run

    def invoke(self, argument, from_tty):
        address, _, expression = argument.partition(" ")
        try:
            text = self.run(bound(int(address, 0), expression))
        except gdb.error as failure:
            text = "error: " + str(failure) + "\n"
        gdb.write(text)


def output(expression):
    return gdb.execute("output " + expression, to_string=True) + "\n"


def assign(expression):
    return gdb.execute("set var " + expression, to_string=True)


def around(expression):
    size = int(gdb.parse_and_eval("sizeof(" + expression + ")"))
    return gdb.execute("x/%dxb (char *)&(%s) - 8" % (size + 16, expression), to_string=True)


AtPlace("qv-output", output)
AtPlace("qv-set", assign)
AtPlace("qv-bytes", around)
