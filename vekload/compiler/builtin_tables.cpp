// The vocabulary every task may use undeclared: the built-in statements, the built-in functions
// with the instruction of each function code, and the named constants, in insertion order.
#include "vekl/builtins.h"

namespace vek::vekl {

namespace {
constexpr int32_t L = kTypeL, X = kTypeX, I = kTypeI, R = kTypeR, S = kTypeS, Any = kTypeNone;
}  // namespace

// {name, code, argument count, argument types}; codes follow the alphabetical order of the
// distinct statements, names of one code are synonyms.
const std::array<BuiltInStatementEntry, kBuiltInStatementCount> kBuiltInStatements = {{
    {"Exit", 9, 0, {}},          {"ALA", 0, 1, {X}},          {"BRKTSK", 1, 1, {X}},      {"BRKTASK", 1, 1, {X}},
    {"BRKT", 1, 1, {X}},         {"ClosePort", 2, 1, {X}},    {"CRCCCITTAdd", 4, 1, {X}}, {"CRC16Add", 3, 1, {X}},
    {"DecI", 6, 1, {I}},         {"DecX", 7, 1, {X}},         {"Delay", 8, 1, {X}},       {"ExitIf", 10, 1, {L}},
    {"IncI", 11, 1, {I}},        {"IncX", 12, 1, {X}},        {"Lprint", 13, 1, {X}},     {"MBXInit", 15, 1, {X}},
    {"OPC", 16, 1, {X}},         {"PID", 17, 1, {L}},         {"PLCom0", 18, 1, {X}},     {"PLCom1", 19, 1, {X}},
    {"PulsCnt", 23, 1, {L}},     {"RomCode", 24, 1, {X}},     {"RunT", 25, 1, {X}},       {"RunTsk", 25, 1, {X}},
    {"RunTask", 25, 1, {X}},     {"StepTsk", 26, 1, {X}},     {"TimerC", 32, 1, {L}},     {"TimerM", 33, 1, {L}},
    {"TimerS", 34, 1, {L}},      {"Wait", 36, 1, {L}},        {"Cursor", 5, 2, {X, X}},   {"Display", 5, 2, {X, X}},
    {"Lprint$", 14, 2, {X, S}},  {"Print", 21, 2, {X, X}},    {"Printer", 22, 2, {X, X}}, {"Swap", 27, 2, {Any, Any}},
    {"SwapI", 28, 2, {I, I}},    {"SwapL", 29, 2, {L, L}},    {"SwapR", 30, 2, {R, R}},   {"SwapX", 31, 2, {X, X}},
    {"Transfer", 35, 2, {X, X}}, {"Ports", 20, 3, {X, X, X}},
}};

// {name, code, result, argument count, argument types}; one code: synonyms, one name with
// several codes: overloads, found in this order.
const std::array<BuiltInFunctionEntry, kBuiltInFunctionCount> kBuiltInFunctions = {{
    {"Answer!", 0x25, L, 0, {}},
    {"Date!", 0x26, X, 0, {}},
    {"Day!", 0x27, X, 0, {}},
    {"Hour!", 0x28, X, 0, {}},
    {"Idle!", 0x29, X, 0, {}},
    {"InKey!", 0x2A, X, 0, {}},
    {"Illegal!", 0x2B, L, 0, {}},
    {"Min!", 0x2C, X, 0, {}},
    {"Month!", 0x2D, X, 0, {}},
    {"Overflow!", 0x2E, L, 0, {}},
    {"Poll!", 0x2F, L, 0, {}},
    {"Powerup!", 0x30, L, 0, {}},
    {"Sec!", 0x31, X, 0, {}},
    {"Week!", 0x32, X, 0, {}},
    {"Year!", 0x33, X, 0, {}},
    {"Abs", 0x34, R, 1, {R}},
    {"Asc", 0x35, X, 1, {S}},
    {"Asc$", 0x35, X, 1, {S}},
    {"ATan", 0x36, R, 1, {R}},
    {"ArcTan", 0x36, R, 1, {R}},
    {"ATN", 0x36, R, 1, {R}},
    {"Chr", 0x37, S, 1, {X}},
    {"Chr$", 0x37, S, 1, {X}},
    {"CmpI", 0x38, L, 1, {L}},
    {"CmpX", 0x39, L, 1, {L}},
    {"CmpR", 0x3A, L, 1, {L}},
    {"Cmp$", 0x3C, L, 1, {L}},
    {"ComDP", 0x3D, L, 1, {X}},
    {"ComL", 0x3F, L, 1, {L}},
    {"ComX", 0x40, L, 1, {X}},
    {"ComI", 0x41, L, 1, {I}},
    {"ComR", 0x42, L, 1, {R}},
    {"Com$", 0x43, L, 1, {S}},
    {"Cos", 0x44, R, 1, {R}},
    {"CPL", 0x47, L, 1, {L}},
    {"CPLL", 0x47, L, 1, {L}},
    {"CPL", 0x46, I, 1, {I}},
    {"CPLI", 0x46, I, 1, {I}},
    {"CPL", 0x48, X, 1, {X}},
    {"CPLX", 0x48, X, 1, {X}},
    {"CRCCCITTCheck", 0x4A, L, 1, {X}},
    {"CRC16Check", 0x49, L, 1, {X}},
    {"CvL", 0x4B, X, 1, {L}},
    {"CvL", 0x4C, S, 1, {L}},
    {"CvX", 0x4D, I, 1, {X}},
    {"CvX", 0x4E, R, 1, {X}},
    {"CvX", 0x4F, S, 1, {X}},
    {"CvI", 0x50, X, 1, {I}},
    {"CvI", 0x51, R, 1, {I}},
    {"CvI", 0x52, S, 1, {I}},
    {"CvR", 0x53, X, 1, {R}},
    {"CvR", 0x54, I, 1, {R}},
    {"Cv$", 0x55, L, 1, {S}},
    {"Cv$", 0x56, X, 1, {S}},
    {"Cv$", 0x57, I, 1, {S}},
    {"Cv$", 0x58, R, 1, {S}},
    {"EdgeL", 0x59, L, 1, {L}},
    {"EdgeX", 0x5A, L, 1, {X}},
    {"EdgeI", 0x5B, L, 1, {I}},
    {"EdgeR", 0x5C, L, 1, {R}},
    {"Edge$", 0x5D, L, 1, {S}},
    {"Exp", 0x5E, R, 1, {R}},
    {"LG", 0x62, R, 1, {R}},
    {"Log", 0x62, R, 1, {R}},
    {"Len", 0x63, X, 1, {S}},
    {"Len$", 0x63, X, 1, {S}},
    {"Ln", 0x64, R, 1, {R}},
    {"MbxCount", 0x65, X, 1, {X}},
    {"OpenPort", 0x66, L, 1, {X}},
    {"Sin", 0x74, R, 1, {R}},
    {"SQ", 0x75, R, 1, {R}},
    {"Sqrt", 0x76, R, 1, {R}},
    {"Tan", 0x77, R, 1, {R}},
    {"Tsk", 0x79, L, 1, {X}},
    {"Task", 0x79, L, 1, {X}},
    {"CmpT", 0x3B, L, 2, {R, L}},
    {"ComRW", 0x3E, X, 2, {X, X}},
    {"InOut$", 0x61, S, 2, {X, S}},
    {"ReadL", 0x67, L, 2, {X, I}},
    {"ReadX", 0x68, X, 2, {X, I}},
    {"ReadI", 0x69, I, 2, {X, I}},
    {"ReadR", 0x6A, R, 2, {X, I}},
    {"RLB", 0x67, L, 2, {X, I}},
    {"RXB", 0x68, X, 2, {X, I}},
    {"RIB", 0x69, I, 2, {X, I}},
    {"RRB", 0x6A, R, 2, {X, I}},
    {"R$B", 0x6B, S, 2, {X, I}},
    {"Scan", 0x72, X, 2, {X, X}},
    {"Scan", 0x73, I, 3, {X, I, I}},
    {"TimePer", 0x78, L, 2, {X, X}},
    {"FF", 0x5F, L, 3, {L, L, L}},
    {"ValidVariable", 0x60, L, 1, {Any}},
}};

// By function code - 0x25: the instruction inserted after the arguments. A one-byte opcode, or a
// two-byte one (opcode, operand byte; 0xFE: the operand from the stack); the codes the
// emitter treats on its own, and those without a function, have none.
namespace {
constexpr FunctionInstruction None{0, 0, FunctionInstruction::kNone};
constexpr FunctionInstruction One(uint8_t op) { return {op, 0, FunctionInstruction::kOneByte}; }
constexpr FunctionInstruction Two(uint8_t op, uint8_t operand) { return {op, operand, FunctionInstruction::kTwoByte}; }
}  // namespace

const std::array<FunctionInstruction, kFunctionCodeCount> kFunctionInstructions = {{
    One(0xA6),        // 25 Answer!      LANSWER!
    One(0xB5),        // 26 Date!        XDATE!
    One(0xB9),        // 27 Day!         XDAY!
    One(0xB4),        // 28 Hour!        XHOUR!
    One(0xBA),        // 29 Idle!        XIDLE!
    One(0xBD),        // 2A InKey!       XINKEY!
    One(0xB1),        // 2B Illegal!     LILLEGAL!
    One(0xB3),        // 2C Min!         XMINUTE!
    One(0xB6),        // 2D Month!       XMONTH!
    One(0xB0),        // 2E Overflow!    LOVERFLOW!
    One(0xBC),        // 2F Poll!        LPOLL!
    One(0xBB),        // 30 Powerup!     LPOWERUP!
    One(0xB2),        // 31 Sec!         XSECOND!
    One(0xB8),        // 32 Week!        XWEEK!
    One(0xB7),        // 33 Year!        XYEAR!
    One(0x85),        // 34 Abs          RABS
    One(0xA9),        // 35 Asc          XASC
    One(0x8A),        // 36 ATan         RATN
    Two(0x77, 0x00),  // 37 Chr          $CHR$
    None,             // 38 CmpI         comparison as I
    None,             // 39 CmpX         comparison as X
    None,             // 3A CmpR         comparison as R
    None,             // 3B CmpT         comparison with tolerance
    None,             // 3C Cmp$         comparison as $
    Two(0x79, 0xFE),  // 3D ComDP        LCOMDP
    Two(0xA7, 0xFE),  // 3E ComRW        XCOMRW
    One(0x7B),        // 3F ComL         LCOML/X on the variable
    One(0x7B),        // 40 ComX         LCOML/X on the variable
    One(0x7C),        // 41 ComI         LCOMI on the variable
    One(0x7D),        // 42 ComR         LCOMR on the variable
    One(0x7A),        // 43 Com$         LCOM$ on the variable
    One(0x88),        // 44 Cos          RCOS
    None,             // 45              (no function)
    One(0x6B),        // 46 CPL I        INOT
    One(0x69),        // 47 CPL L        LNOT
    One(0x6A),        // 48 CPL X        XNOT
    Two(0xC7, 0x02),  // 49 CRC16Check   LCR16Check
    Two(0xC7, 0x04),  // 4A CRCCCITTCheck LCRCCCITTCheck
    None,             // 4B CvL to X     the argument alone
    Two(0x62, 0x00),  // 4C CvL to $     $CVX
    One(0x60),        // 4D CvX to I     ICVX
    One(0x61),        // 4E CvX to R     RCVX
    Two(0x62, 0x00),  // 4F CvX to $     $CVX
    One(0x63),        // 50 CvI to X     XCVI
    One(0x64),        // 51 CvI to R     RCVI
    Two(0x65, 0x00),  // 52 CvI to $     $CVI
    One(0x66),        // 53 CvR to X     XCVR
    One(0x67),        // 54 CvR to I     ICVR
    One(0xAA),        // 55 Cv$ of L     LCVS
    One(0xAB),        // 56 Cv$ of X     XCVS
    One(0xAC),        // 57 Cv$ of I     ICVS
    One(0xAD),        // 58 Cv$ of R     RCVS
    One(0x7F),        // 59 EdgeL        LEDGEL/X on the variable
    One(0x7F),        // 5A EdgeX        LEDGEL/X on the variable
    One(0x80),        // 5B EdgeI        LEDGEI on the variable
    One(0x81),        // 5C EdgeR        LEDGER on the variable
    One(0x7E),        // 5D Edge$        LEDGE$ on the variable
    One(0x8F),        // 5E Exp          REXP
    One(0x75),        // 5F FF           LFF on the first argument
    None,             // 60 ValidVariable a logic constant
    None,             // 61 InOut$       RW Exec {1, 0x70}, RW Wait
    One(0x8D),        // 62 LG           RLOG
    One(0x5B),        // 63 Len          XLEN
    One(0x8E),        // 64 Ln           RLN
    One(0xCA),        // 65 MbxCount     XMBXCount
    One(0xCB),        // 66 OpenPort     OpenPort
    One(0x98),        // 67 ReadL, RLB   LREAD
    One(0x99),        // 68 ReadX, RXB   XREAD
    One(0x9A),        // 69 ReadI, RIB   IREAD
    One(0x9B),        // 6A ReadR, RRB   RREAD
    Two(0x26, 0x00),  // 6B R$B          $READ
    None,             // 6C R$V          (remote reads)
    None,             // 6D RLV
    None,             // 6E RXV
    None,             // 6F RIV
    None,             // 70 RRV
    None,             // 71              (no function)
    One(0xC8),        // 72 Scan X       XScanDP
    Two(0xC7, 0x05),  // 73 Scan I       ISCANI
    One(0x87),        // 74 Sin          RSIN
    One(0x8B),        // 75 SQ           RSQ
    One(0x8C),        // 76 Sqrt         RSQRT
    One(0x89),        // 77 Tan          RTAN
    Two(0xA1, 0xFE),  // 78 TimePer      LTIMEPER
    Two(0x78, 0xFE),  // 79 Tsk          LTASK?
}};

}  // namespace vek::vekl
