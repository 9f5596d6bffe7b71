// A minimal script system for the tests: a fresh machine with the constants, the node types that
// the script system defines in its dump and a symbol table, set up as the script's start-up sets
// them (`MvlInitMorvel` last).
#pragma once

#include "runtime/heap.h"
#include "runtime/node_types.h"
#include "runtime/print.h"
#include "runtime/symbols.h"

class TestScriptSystem {
public:
    TestScriptSystem() {
        FNDInit();
        FNDTrue = FNDFixnum(1);
        FNDFalse = FNDFixnum(0);
        FNDNil = FNDChar(0);
        FNDInsertND("System$Symbol", 3, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL", "FNDNULL",
                    "Node:MvlPrintSymbol");
        FNDInsertND("System$PropertyCons", 3, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL",
                    "FNDNULL", "Node:FNDStdPrint");
        FNDInsertND("System$PropertyPkgCons", 4, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL",
                    "FNDNULL", "Node:FNDStdPrint");
        FNDInsertND("System$SelectCodeInf", 5, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL",
                    "FNDNULL", "Node:FNDStdPrint");
        FNDInsertND("System$TypeCoercionInf", 3, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL",
                    "FNDNULL", "Node:FNDStdPrint");
        FNDInsertND("System$Apply", -1, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL", "FNDNULL",
                    "Node:MvlPrintApply");
        FNDInsertND("System$Stream", 0, 1, 0, FNDUnboundCell, 0, "ExtData:MvlStreamDelete",
                    "ExtData:MvlSaveStream", "MvlLoadStream", "Node:MvlCStdPrint");
        FNDInsertND("System$TypeInf", 3, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL", "FNDNULL",
                    "Node:FNDStdPrint");
        // The table sits in a slot of a script variable: an interior reference into a node
        // that only MvlSymbolTable keeps alive.
        FNDCell table;
        FNDAlloc(&table, 2 + 100);
        FNDWord(table)[0] = FNDTags.Vector;
        FNDWord(table)[1] = FNDFixnum(100);
        for (int k = 0; k < 100; ++k) FNDWord(table)[2 + k] = FNDNil;
        FNDCell holder;
        FNDAlloc(&holder, 3);
        FNDWord(holder)[0] = FNDTags.Vector;
        FNDWord(holder)[1] = FNDFixnum(1);
        FNDWord(holder)[2] = table;
        MvlSymbolTable = holder + 8;
        MvlInitMorvel();
    }
    ~TestScriptSystem() {
        MvlSymbolTable = 0;
        MvlSymKeyword = 0;
        MvlPrintReadable = 0;
    }
    TestScriptSystem(const TestScriptSystem&) = delete;
    TestScriptSystem& operator=(const TestScriptSystem&) = delete;

    // Adds a property record with the key to a symbol's first (list 2) or second (list 3)
    // property list.
    static void AddProperty(FNDCell symbol, FNDCell key, bool package, int list) {
        FNDProtect protect(&symbol, &key);
        FNDCell record;
        FNDAlloc(&record, package ? 5 : 4);
        FNDCell* words = FNDWord(record);
        words[0] = package ? MvlScriptTags.PropertyPkgCons : MvlScriptTags.PropertyCons;
        for (int k = 1; k < (package ? 5 : 4); ++k) words[k] = FNDNil;
        words[1] = key;
        words[package ? 4 : 3] = FNDWord(symbol)[list];
        FNDWord(symbol)[list] = record;
    }
};
