// Memory-dump files (.mvd): the whole heap, the node types it uses, the code blocks of its
// code-bearing nodes and the named values that point into that code, stored position-
// independently. All numbers are 32-bit little-endian; texts end in a NUL (at most 255
// characters before it).
//
//   magic "VEVAR2_I486_DUMP" and its NUL
//   C, then C code sizes (one per code-bearing node, heap order: 20 + CodeSz + 4 per table entry)
//   D, then D descriptor records: name, PtrCount, RawCount, Word4, TypeInfo (encoded), Flags,
//      and the delete, save, load and print texts ("FNDNULL" for none)
//   H (heap words), then every node in address order: its tag, the count word of a variable-size
//      type, its cells (encoded) and its raw part: a code-block record for the five code-bearing
//      types, what the type's save function writes when it has one, else the raw words
//   named values: a name and a C-reference record each, ended by an empty name
//   the start cell (encoded); 0x80000000 when there is none (an object file: start cell 0)
//
// Encoded cells: a tag or type value of descriptor i is 4i + 0x80000003 / 4i + 0x40000003, a
// heap reference its offset from the heap base, any other cell itself.
// Code-block record: the code index of the block's first node, CodeSz, CRefSz, RefSz, TRefSz,
// then items until CodeSz bytes are described: a fixnum k and k plain bytes; 'R' (0x5203) or
// 'r' (0x7203) and a C-reference record of an absolute slot's value or a relative slot's
// target; or a heap- or type-reference slot's cell, encoded.
// C-reference record of an address: the code index and offset of the dumped block whose code
// holds it, else 0xFFFFFFFF and the name of the named value whose value it is.
//
// A node that cannot be saved (one raw word, no save function, not code-bearing) is written as
// a "system$Free" node when it is two words long, else as a vector of its size less two holding
// the unbound cell, so the node stream stays in step with H.
#pragma once

#include "runtime/cell.h"

// Writes the heap to a dump with the given start cell (0: none). The file is written beside the
// target and renamed over it once complete: any failure leaves an existing file as it was.
void FNDWriteDump(const char* path, FNDCell start);

// Reads a dump into the heap from the current heap top on and returns its start cell. The file
// is checked before anything in it is used: a damaged file throws KvExcepIOError naming it and
// leaves the machine as it was (apart from types it registered).
FNDCell FNDReadDump(const char* name);
