// Loading descriptions: plain and zipped alike, broken and hostile input refused with a clear
// error, a large description of our own loaded and read in full.

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <functional>
#include <unordered_set>

#include "genicam/error.h"
#include "test_support.h"

namespace genicam {
namespace {

using test::Describe;

// Width accepts 16 to 4096 in steps of 16 and stores into the 4-byte register at 0x100, so a port
// for it needs at least 0x104 bytes. The register refers to a port called Device that is not
// written here; Describe has to supply it, since an unknown reference is refused.
const std::string kSmall = Describe(R"(
  <Category Name="Root"><pFeature>Width</pFeature></Category>
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max><Inc>16</Inc></Integer>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
)");

// The error text of a refused load, or "" when the load succeeded.
std::string Refusal(const std::function<void()>& load) {
    // Only Error is caught. Anything else a load throws escapes to the calling test and fails it.
    try {
        load();
    } catch (const Error& e) {
        // A wrong kind is recorded as a failure without leaving the function, so the caller still
        // gets the text to compare.
        EXPECT_EQ(e.Kind(), ErrorKind::InvalidDescription) << e.what();
        return e.what();
    }
    // Callers search the result for a non-empty reason or compare it with "", so a load that
    // wrongly succeeds fails their check.
    return "";
}

TEST(Loading, ZippedAndPlainDescriptionsLoadAlike) {
    const auto zip = test::Zip({{"camera.xml", kSmall}});
    auto port = std::make_shared<testing::MemoryPort>(4096);
    auto plain = NodeMap::FromXml(kSmall, port);
    // Loaded from raw bytes and without a port: a description can be parsed and checked on its
    // own, and the port is connected before the first value is read.
    auto zipped = NodeMap::FromDescription(zip.data(), zip.size());
    zipped->ConnectPort(port);
    // This has to stop the test on a mismatch, because the loop below uses one index for both
    // maps.
    ASSERT_EQ(plain->NodeCount(), zipped->NodeCount());
    for (std::size_t i = 0; i < plain->NodeCount(); ++i) EXPECT_EQ(plain->GetNode(i)->Name(), zipped->GetNode(i)->Name());
    // 640 is 16 + 39*16, so it fits Width's range and step. The maps share one port and zipped has
    // not read Width before, so its read has to fetch what plain wrote.
    plain->FindNode("Width")->SetIntValue(640);
    EXPECT_EQ(zipped->FindNode("Width")->GetIntValue(), 640);
    // A zip may carry other files beside its one description.
    const auto with_readme = test::Zip({{"readme.txt", "hello"}, {"Camera.XML", kSmall}});
    // The description is found by its extension, in capitals here, although a text file comes
    // before it in the archive.
    EXPECT_EQ(NodeMap::FromDescription(with_readme.data(), with_readme.size())->NodeCount(), plain->NodeCount());
}

TEST(Loading, BothSchemaVersionsLoad) {
    std::string old_schema = kSmall;
    // 22 is the length of the attribute searched for, quotes included. Should Describe stop
    // writing it in this form, find returns npos and replace throws, so the test cannot pass on
    // unchanged text.
    old_schema.replace(old_schema.find("SchemaMinorVersion=\"1\""), 22, "SchemaMinorVersion=\"0\"");
    EXPECT_EQ(NodeMap::FromXml(old_schema)->SchemaVersion(), "1.0.0");
    EXPECT_EQ(NodeMap::FromXml(kSmall)->SchemaVersion(), "1.1.0");
}

TEST(Loading, BrokenDescriptionsAreRefusedWithAReason) {
    // The reason is a piece of the expected message, so the wording around it may change without
    // touching the table.
    struct Case { const char* what; std::string text; const char* reason; };
    // Bits are numbered from 0, so a 2-byte register ends at bit 15 and bit 16 is the first one
    // outside. For the wrapping count, 4611686018427387905 is 2^62 + 1; times 8 that is 2^65 + 8,
    // which leaves 8 in 64 bits, and bit 3 would then seem to fit. The length therefore has to be
    // checked before it is multiplied.
    const std::vector<Case> cases = {
        {"truncated", kSmall.substr(0, kSmall.size() / 2), "malformed XML"},
        {"empty", "", "empty"},
        {"not XML", "just some text", "malformed XML"},
        {"wrong root", "<Other/>", "RegisterDescription"},
        {"unknown reference", Describe(R"(<Integer Name="A"><pValue>Nowhere</pValue></Integer>)"), "unknown node 'Nowhere'"},
        {"duplicate name", Describe(R"(<Integer Name="A"><Value>1</Value></Integer><Float Name="A"><Value>1</Value></Float>)"),
         "duplicate node name 'A'"},
        {"entry duplicating a node", Describe(R"(<Enumeration Name="E"><EnumEntry Name="X"><Value>1</Value></EnumEntry><Value>1</Value></Enumeration>
            <Integer Name="EnumEntry_E_X"><Value>1</Value></Integer>)"), "duplicate node name"},
        {"node without a name", Describe(R"(<Integer><Value>1</Value></Integer>)"), "has no Name"},
        {"formula syntax", Describe(R"(<IntSwissKnife Name="K"><Formula>1 +* 2</Formula></IntSwissKnife>)"), "formula"},
        {"swissknife without formula", Describe(R"(<IntSwissKnife Name="K"/>)"), "no <Formula>"},
        {"converter without FormulaTo", Describe(R"(<Integer Name="V"><Value>1</Value></Integer>
            <Converter Name="C"><FormulaFrom>TO</FormulaFrom><pValue>V</pValue></Converter>)"), "FormulaTo"},
        {"variable without a name", Describe(R"(<Integer Name="V"><Value>1</Value></Integer>
            <SwissKnife Name="K"><pVariable>V</pVariable><Formula>1</Formula></SwissKnife>)"), "without a Name"},
        {"float register neither 4 nor 8 bytes long",
         Describe(R"(<FloatReg Name="F"><Address>0</Address><Length>16</Length><pPort>Device</pPort></FloatReg>)"),
         "16 bytes long, not 4 or 8"},
        {"struct entry bits beyond the register", Describe(R"(<StructReg Comment="s"><Address>0</Address><Length>4</Length>
            <pPort>Device</pPort><StructEntry Name="S0"><Bit>0</Bit></StructEntry>
            <StructEntry Name="S1"><LSB>86</LSB><MSB>24</MSB></StructEntry></StructReg>)"),
         "bit 86 of 'S1' lies outside its 4-byte register"},
        {"masked bit just past the register", Describe(R"(<MaskedIntReg Name="M"><Address>0</Address><Length>2</Length>
            <pPort>Device</pPort><Bit>16</Bit></MaskedIntReg>)"), "bit 16 of 'M'"},
        {"negative bit number", Describe(R"(<MaskedIntReg Name="M"><Address>0</Address><Length>2</Length>
            <pPort>Device</pPort><LSB>-1</LSB><MSB>3</MSB></MaskedIntReg>)"), "bit -1 of 'M'"},
        // The register's bit count would overflow a 64-bit number: refused, not computed.
        {"masked register too long to number its bits", Describe(R"(<MaskedIntReg Name="M"><Address>0</Address>
            <Length>8198552921648689608</Length><pPort>Device</pPort><Bit>0</Bit></MaskedIntReg>)"),
         "'M' is 8198552921648689608 bytes long, too long to number its bits"},
        {"struct entry whose register's bit count wraps to 8", Describe(R"(<StructReg Comment="s"><Address>0</Address>
            <Length>4611686018427387905</Length><pPort>Device</pPort><StructEntry Name="S"><Bit>3</Bit></StructEntry>
            </StructReg>)"), "'S' is 4611686018427387905 bytes long, too long to number its bits"},
        {"value that is itself", Describe(R"(<Integer Name="I"><pValue>I</pValue></Integer>)"),
         "reference cycle 'I' -> 'I'"},
        {"values that are each other", Describe(R"(<Integer Name="LoopA"><pValue>LoopB</pValue></Integer>
            <Integer Name="LoopB"><pValue>LoopA</pValue></Integer>)"), "reference cycle"},
        {"formulas over each other", Describe(R"(<IntSwissKnife Name="A"><pVariable Name="B">B</pVariable><Formula>B+1</Formula></IntSwissKnife>
            <IntSwissKnife Name="B"><pVariable Name="A">A</pVariable><Formula>A+1</Formula></IntSwissKnife>)"),
         "reference cycle"},
        {"register whose address needs its own value", Describe(R"(
            <IntReg Name="R"><pAddress>Next</pAddress><Length>4</Length><pPort>Device</pPort></IntReg>
            <IntConverter Name="Next"><pValue>R</pValue><FormulaTo>FROM</FormulaTo><FormulaFrom>TO+4</FormulaFrom></IntConverter>)"),
         "reference cycle"},
        {"selector index read through the selected node", Describe(R"(
            <Integer Name="X"><pIndex>Sel</pIndex><ValueIndexed Index="0">1</ValueIndexed></Integer>
            <Integer Name="Sel"><pValue>X</pValue></Integer>)"), "reference cycle 'X' -> 'Sel' -> 'X'"},
        {"indexed value without an Index", Describe(R"(<Integer Name="Sel"><Value>0</Value></Integer>
            <Integer Name="X"><pIndex>Sel</pIndex><ValueIndexed>1</ValueIndexed></Integer>)"),
         "'X' has a <ValueIndexed> without a valid Index"},
        {"indexed reference with a bad Index", Describe(R"(<Integer Name="Sel"><Value>0</Value></Integer>
            <Integer Name="X"><pIndex>Sel</pIndex><pValueIndexed Index="one">Sel</pValueIndexed></Integer>)"),
         "'X' has a <pValueIndexed> without a valid Index"},
        {"bad literal index reported before a bad reference index written ahead of it",
         Describe(R"(<Integer Name="Sel"><Value>0</Value></Integer>
            <Integer Name="X"><pIndex>Sel</pIndex><pValueIndexed Index="x">Sel</pValueIndexed>
            <ValueIndexed Index="y">1</ValueIndexed></Integer>)"),
         "'X' has a <ValueIndexed> without a valid Index"},
        {"element nobody knows", Describe(R"(<IntReg Name="R"><Address>0</Address><Adress>4</Adress><Length>4</Length>
            <pPort>Device</pPort></IntReg>)"), "node 'R' has an element <Adress> this engine does not understand"},
        {"entry outside an enumeration", Describe(R"(<Integer Name="I"><Value>1</Value>
            <EnumEntry Name="X"><Value>1</Value></EnumEntry></Integer>)"), "node 'I' has an element <EnumEntry>"},
        {"inline formula outside an address", Describe(R"(<Integer Name="I"><Value>1</Value>
            <IntSwissKnife Name="K"><Formula>1</Formula></IntSwissKnife></Integer>)"),
         "node 'I' holds an inline <IntSwissKnife>"},
        {"inline formula without a name", Describe(R"(<IntReg Name="R"><Address>0</Address>
            <IntSwissKnife><Formula>1</Formula></IntSwissKnife><Length>4</Length><pPort>Device</pPort></IntReg>)"),
         "the inline <IntSwissKnife> of node 'R' has no Name"},
        {"unknown element in an entry", Describe(R"(<Enumeration Name="E"><EnumEntry Name="X"><Value>1</Value>
            <Valeu>2</Valeu></EnumEntry><Value>1</Value></Enumeration>)"),
         "node 'EnumEntry_E_X' has an element <Valeu>"},
        {"unknown element of a struct register", Describe(R"(<StructReg Comment="s"><Address>0</Address>
            <Length>4</Length><pPort>Device</pPort><Offset>4</Offset><StructEntry Name="S"><Bit>3</Bit></StructEntry>
            </StructReg>)"),
         "has an element <Offset>"},
        {"port that swaps bytes", Describe(R"(<Port Name="Swapped"><SwapEndianess>Yes</SwapEndianess></Port>)"),
         "port 'Swapped' swaps the byte order"},
        {"entity declaration", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x \"boom\">]><RegisterDescription/>",
         "document type"},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"file:///etc/passwd\"><RegisterDescription/>",
         "document type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No port is passed, so each refusal must come from the text alone and not from a later
        // device access.
        const std::string reason = Refusal([&] { NodeMap::FromXml(c.text); });
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// References that meet only through limits, availability or one selector entry are common in
// real descriptions: each value can still be worked out, so they must load.
TEST(Loading, ReferencesThatMeetOutsideTheValuePathLoad) {
    // WidthMax limits Width and reads OffsetX; OffsetXMax limits OffsetX and reads Width. The ring
    // closes only through pMax and pIsAvailable links, so the cycle check must not treat those
    // like pValue or pVariable links.
    auto map = NodeMap::FromXml(Describe(R"(
      <Integer Name="SensorWidth"><Value>1000</Value></Integer>
      <Integer Name="Width"><Value>600</Value><pMax>WidthMax</pMax></Integer>
      <Integer Name="OffsetX"><Value>100</Value><pMax>OffsetXMax</pMax><pIsAvailable>WidthMax</pIsAvailable></Integer>
      <IntSwissKnife Name="WidthMax"><pVariable Name="S">SensorWidth</pVariable><pVariable Name="O">OffsetX</pVariable>
        <Formula>S-O</Formula></IntSwissKnife>
      <IntSwissKnife Name="OffsetXMax"><pVariable Name="S">SensorWidth</pVariable><pVariable Name="W">Width</pVariable>
        <Formula>S-W</Formula></IntSwissKnife>
      <Integer Name="Sel"><Value>0</Value></Integer>
      <Integer Name="Chosen"><pIndex>Sel</pIndex><ValueIndexed Index="0">7</ValueIndexed><pValueIndexed Index="1">Chosen</pValueIndexed></Integer>
    )"));
    // 1000 - 100 = 900 for Width, and 1000 - 600 = 400 for OffsetX below: each limit is worked out
    // from the other feature's current value.
    EXPECT_EQ(map->FindNode("Width")->GetIntMax(), 900);
    EXPECT_EQ(map->FindNode("OffsetX")->GetIntMax(), 400);
    // Sel is 0, so the literal 7 is taken. The entry for index 1 points back at Chosen itself and
    // must be neither followed here nor refused at load.
    EXPECT_EQ(map->FindNode("Chosen")->GetIntValue(), 7);
}

TEST(Loading, LimitsGuardAgainstOversizeInput) {
    struct Case { const char* what; LoadLimits limits; std::string text; const char* reason; };
    LoadLimits input, nodes, depth, formula;
    // One limit is lowered in each object and the others keep their defaults, so a refusal can be
    // traced to a single limit.
    input.max_input_bytes = 100;
    nodes.max_nodes = 3;
    depth.max_depth = 5;
    formula.max_formula_length = 10;
    // The Integer sits at level 2 below the root, which puts d at level 7, beyond 5. The formula
    // has seven digits and six plus signs, 13 characters against 10. kSmall writes three nodes
    // itself, and the port it needs takes the count past 3.
    const std::vector<Case> cases = {
        {"input size", input, kSmall, "larger than 100 bytes"},
        {"node count", nodes, kSmall + "", "more than 3 nodes"},
        {"nesting", depth, Describe("<Integer Name=\"A\"><Extension><a><b><c><d>1</d></c></b></a></Extension></Integer>"), "nested deeper"},
        {"formula length", formula, Describe(R"(<IntSwissKnife Name="K"><Formula>1+1+1+1+1+1+1</Formula></IntSwissKnife>)"), "longer than 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reason = Refusal([&] { NodeMap::FromXml(c.text, c.limits); });
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The same text must load without the lowered limit, which rules out that it was refused
        // for some other defect.
        EXPECT_NO_THROW(NodeMap::FromXml(c.text)) << "the default limits accept it";
    }
}

// The deepest element decides wherever it lies: first, after a shallower branch, or last.
// RegisterDescription is level 1, so <z> below is at level 5.
TEST(Loading, NestingLimitHoldsAtItsExactDepthOnEveryBranch) {
    const std::string deep = R"(<Integer Name="D"><Value>1</Value><Extension><x/><y><z/></y></Extension></Integer>)";
    // This one reaches level 4 at its deepest, so it passes both limits used below and the refusal
    // has to come from the other node's z.
    const std::string shallow = R"(<Integer Name="S"><Value>2</Value><Extension><x/></Extension></Integer>)";
    const std::string flat = R"(<Integer Name="F"><Value>3</Value></Integer>)";
    // The same nodes come in three orders because a check that looked only at the first or last
    // branch, or lost count when leaving one, would get some orders right and others wrong.
    const std::vector<std::pair<const char*, std::string>> documents = {
        {"deepest first", deep + shallow + flat},
        {"deepest between", shallow + deep + flat},
        {"deepest last", flat + shallow + deep},
    };
    for (const auto& [what, nodes] : documents) {
        SCOPED_TRACE(what);
        LoadLimits exact, one_less;
        // The limit is the deepest level still allowed: 5 must accept z at level 5, and 4 must
        // refuse it.
        exact.max_depth = 5;
        one_less.max_depth = 4;
        EXPECT_NO_THROW(NodeMap::FromXml(Describe(nodes), exact));
        EXPECT_NE(Refusal([&] { NodeMap::FromXml(Describe(nodes), one_less); }).find("nested deeper than 4"),
                  std::string::npos);
    }
}

TEST(Loading, HostileZipArchivesAreRefused) {
    // 10 << 20 is 10,485,760 spaces. A run of one character compresses extremely well, so the
    // archive stays small while its content is large, which can trip both the size cap and the
    // ratio cap.
    const std::string ten_megabytes_of_spaces = Describe(std::string(10 << 20, ' '));
    const auto bomb = test::Zip({{"bomb.xml", ten_megabytes_of_spaces}});
    LoadLimits small;
    // 1 << 20 bytes is about a tenth of what the archive inflates to.
    small.max_inflated_bytes = 1 << 20;
    small.max_inflate_ratio = 1u << 30;  // so that the size cap itself is what refuses
    EXPECT_NE(Refusal([&] { NodeMap::FromDescription(bomb.data(), bomb.size(), small); }).find("inflated description larger"),
              std::string::npos);
    // With the default limits the same archive is refused for its compression ratio, so the two
    // calls cover the two caps separately.
    EXPECT_NE(Refusal([&] { NodeMap::FromDescription(bomb.data(), bomb.size()); }).find("compression ratio"), std::string::npos);

    const auto two = test::Zip({{"a.xml", kSmall}, {"b.xml", kSmall}});
    EXPECT_NE(Refusal([&] { NodeMap::FromDescription(two.data(), two.size()); }).find("more than one"), std::string::npos);
    // The content is a valid description, but entries are chosen by their name, so a.txt does not
    // count as one.
    const auto none = test::Zip({{"a.txt", kSmall}});
    EXPECT_NE(Refusal([&] { NodeMap::FromDescription(none.data(), none.size()); }).find("no .xml"), std::string::npos);
    auto truncated = test::Zip({{"a.xml", kSmall}});
    // A zip keeps its directory at the end, so dropping the second half removes it. The check
    // leaves the wording open and only asks for some refusal.
    truncated.resize(truncated.size() / 2);
    EXPECT_NE(Refusal([&] { NodeMap::FromDescription(truncated.data(), truncated.size()); }), "");
    auto corrupt = test::Zip({{"a.xml", kSmall}});
    // XOR with a non-zero value changes each byte it touches. The range starts behind the fixed
    // 30-byte local header and the five-letter name that open the archive, so the damage falls on
    // what follows them. The second condition keeps the loop inside a shorter archive.
    for (std::size_t i = 40; i < 80 && i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;
    EXPECT_NE(Refusal([&] { NodeMap::FromDescription(corrupt.data(), corrupt.size()); }), "");
}

TEST(Loading, ExtremeNestingIsRefusedWithoutExhaustingTheStack) {
    std::string deep = "<RegisterDescription>";
    // The tags are balanced, so depth is what the text has to be refused for. At 7 characters a
    // level it is about 1.4 million characters long, which the default input limit has to allow
    // for the nesting check to be the one that answers. Code that recursed once per level before
    // checking could run out of stack here.
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    for (int i = 0; i < 200000; ++i) deep += "</a>";
    deep += "</RegisterDescription>";
    EXPECT_NE(Refusal([&] { NodeMap::FromXml(deep); }).find("nested deeper"), std::string::npos);
}

// Each level reads the level below four times: a naive evaluation would take 4^40 steps.
TEST(Loading, ReferencesThatFanOutEndInAnErrorNotAHang) {
    std::string nodes = "<Integer Name=\"L0\"><Value>1</Value></Integer>";
    for (int level = 1; level <= 40; ++level) {
        const std::string below = "L" + std::to_string(level - 1);
        nodes += "<IntSwissKnife Name=\"L" + std::to_string(level) + "\">";
        for (const char* v : {"A", "B", "C", "D"}) nodes += std::string("<pVariable Name=\"") + v + "\">" + below + "</pVariable>";
        nodes += "<Formula>A+B+C+D</Formula></IntSwissKnife>";
    }
    auto map = NodeMap::FromXml(Describe(nodes));
    // Level n holds 4^n, so L3 is 4*4*4 = 64.
    EXPECT_EQ(map->FindNode("L3")->GetIntValue(), 64);
    // A read past the caches follows every path and must run into the step budget; a cached
    // read works each level out once (4^40 wraps to 0).
    EXPECT_THROW(map->FindNode("L40")->GetIntValue(CacheUse::Bypass), Error);
    // This follows the read that ran out of steps, so that failure must leave neither a wrong
    // result nor a used-up budget behind. 4^40 is 2^80, whose low 64 bits are all zero.
    EXPECT_EQ(map->FindNode("L40")->GetIntValue(), 0);
}

TEST(Loading, EveryCutOfADescriptionLoadsOrIsRefusedCleanly) {
    const std::string text = test::Describe(test::LargeDescription(2));
    // Steps of 7 characters keep the number of loads down while cutting the markup at many
    // different places. The first cut is the empty text.
    for (std::size_t cut = 0; cut < text.size(); cut += 7) {
        try {
            auto map = NodeMap::FromXml(text.substr(0, cut));
            EXPECT_GT(map->NodeCount(), 0u);
        } catch (const Error& e) {
            EXPECT_EQ(e.Kind(), ErrorKind::InvalidDescription);
        }
    }
}

// Reads whatever a node offers; evaluation failures are fine, anything else is not.
void TouchEveryNode(NodeMap& map) {
    for (std::size_t i = 0; i < map.NodeCount(); ++i) {
        Node& node = *map.GetNode(i);
        // Each call is wrapped on its own, so an Error from one does not skip the calls after it.
        // Other exception types pass through to the test and fail it.
        auto attempt = [](auto&& f) {
            try {
                f();
            } catch (const Error&) {
            }
        };
        attempt([&] { node.GetAccessStatus(); });
        attempt([&] { node.GetIntValue(); });
        attempt([&] { node.GetIntMax(); });
        // The writes change node and device state during the walk, so later calls see whatever
        // these left behind. That is fine because no result is compared.
        attempt([&] { node.SetIntValue(1); });
        attempt([&] { node.GetFloatValue(); });
        attempt([&] { node.GetFloatMin(); });
        attempt([&] { node.SetFloatValue(1.0); });
        attempt([&] { node.GetStringValue(); });
        attempt([&] { node.GetBoolValue(); });
        attempt([&] { node.CurrentEntry(); });
        attempt([&] { node.SetCurrentEntryByValue(1); });
        // The size passed is 4 whatever length the node has, so ReadRegister has to cope with
        // registers of another length without writing past the buffer.
        attempt([&] { unsigned char buffer[4]; node.ReadRegister(buffer, sizeof buffer); });
        attempt([&] { node.Execute(); });
    }
}

// Mutates the text content of elements (values, lengths, bit numbers, references, formulas),
// so most mutants still parse and reach evaluation with odd values.
TEST(Loading, CorruptedDescriptionsNeverCrashLoadingOrEvaluation) {
    const std::string text = Describe(test::LargeDescription(2));
    // Holds the positions a mutation may hit: characters outside tags that are not white space.
    // Element names and attributes, and with them the node names, stay intact.
    std::vector<std::size_t> content;
    bool in_tag = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The opening bracket sets the flag before the character is considered and the closing one
        // clears it afterwards, so neither bracket is collected.
        if (text[i] == '<') in_tag = true;
        if (!in_tag && !std::isspace(static_cast<unsigned char>(text[i]))) content.push_back(i);
        if (text[i] == '>') in_tag = false;
    }
    // The fixed seed makes each run produce the same mutants, so a failure can be repeated. The
    // unsigned arithmetic wraps at 32 bits, which is well defined.
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // None of these characters can open a tag or an entity. The index below is taken modulo the
    // array size minus one, which leaves out the terminating null character.
    const char replacements[] = "0123456789xF-*/+ ";
    int evaluated = 0;
    for (int round = 0; round < 400; ++round) {
        std::string mutated = text;
        for (int flips = 1 + int(next() % 3); flips > 0; --flips)
            mutated[content[next() % content.size()]] = replacements[next() % (sizeof replacements - 1)];
        std::shared_ptr<NodeMap> map;
        try {
            // 64 bytes hold the two 16-byte groups, but a mutated address or length can easily
            // point beyond them.
            map = NodeMap::FromXml(mutated, std::make_shared<testing::MemoryPort>(64));
        } catch (const Error& e) {
            EXPECT_EQ(e.Kind(), ErrorKind::InvalidDescription);
            continue;
        }
        TouchEveryNode(*map);
        ++evaluated;
    }
    // Guards the test itself: if nearly all 400 mutants were refused at load, it would pass
    // without having evaluated much.
    EXPECT_GT(evaluated, 50) << "too few mutants loaded to exercise evaluation";
}

TEST(Loading, LargeDescriptionLoadsAndEveryFeatureReads) {
    const int groups = 400;
    // Each group uses 16 bytes of device memory, group n starting at n*16, with 64 bytes to spare
    // at the end.
    auto port = std::make_shared<testing::MemoryPort>(groups * 16 + 64);
    auto map = NodeMap::FromXml(Describe(test::LargeDescription(groups)), port);
    ASSERT_GT(map->NodeCount(), 5000u);

    // Walk the feature tree from Root and read every feature by its kind.
    std::deque<Node*> queue{map->FindNode("Root")};
    std::unordered_set<Node*> seen;
    std::size_t read = 0;
    while (!queue.empty()) {
        Node* node = queue.front();
        queue.pop_front();
        // A feature listed in several categories is read and counted once, and categories that led
        // back to each other would not keep the loop running.
        if (!seen.insert(node).second) continue;
        EXPECT_TRUE(node->IsFeature()) << node->Name();
        switch (node->Type()) {
            case InterfaceType::Category:
                for (Node* child : node->Features()) queue.push_back(child);
                break;
            case InterfaceType::Integer: node->GetIntValue(); ++read; break;
            case InterfaceType::Float: node->GetFloatValue(); ++read; break;
            case InterfaceType::Enumeration: node->CurrentEntry(); ++read; break;
            // A kind not listed above is reported as a failure, so a new one in the large
            // description cannot go unread unnoticed.
            default: ADD_FAILURE() << "unexpected feature kind of " << node->Name();
        }
    }
    // Seven readable features in each group, 2800 in all. Categories are walked but not counted,
    // and a group that dropped out of the tree would show up here.
    EXPECT_EQ(read, std::size_t(groups) * 7);

    // The pieces work together in a group in the middle.
    Node& value = *map->FindNode("Value200");
    // With B selected, Value200 writes to the second word of group 200, at 200*16 + 4 = 3204.
    map->FindNode("Sel200")->SetCurrentEntryBySymbolic("B");
    value.SetIntValue(321);
    EXPECT_EQ(port->PeekValue<std::uint32_t>(200 * 16 + 4), 321u);
    map->FindNode("Sel200")->SetCurrentEntryBySymbolic("A");
    value.SetIntValue(44);
    // Back on A, Value200 was set to 44 and Scaled200 shows half of it, so the write has to reach
    // the converted feature too.
    EXPECT_DOUBLE_EQ(map->FindNode("Scaled200")->GetFloatValue(), 22.0);
    map->FindNode("FieldHigh200")->SetIntValue(0xAB);
    map->FindNode("StructB200")->SetIntValue(0x5C);
    // 0xAB lands in bits 8 to 15 of the word at offset 8, and the other bits must stay zero.
    EXPECT_EQ(port->PeekValue<std::uint32_t>(200 * 16 + 8), 0xAB00u);
    EXPECT_EQ(port->PeekValue<std::uint8_t>(200 * 16 + 15), 0x5C) << "big-endian bits 31..24 are the last byte";
    // Registers behind the features exist as nodes but are not features themselves, which is why
    // the walk from Root does not meet them.
    EXPECT_FALSE(map->FindNode("RegA200")->IsFeature());
}

}  // namespace
}  // namespace genicam
