// One relocatable ELF input object of the link. Input-section statements
// record the sections they matched as (object, section index) pairs.
#pragma once

namespace qvld {

class ElfObject;

}  // namespace qvld
