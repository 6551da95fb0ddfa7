// Every description the simulated producers write keeps the GenApi 1.1 schema's element order
// and value patterns (the rules in genapi_1_1_rules.txt), so that a consumer with a validating
// loader opens the cameras too.

#include "gentl_library.h"

#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace ksim_test {
namespace {

// Reads the rules once into four tables and then checks any number of descriptions against them.
// Check walks the top-level nodes, CheckNode compares the children of one node with the order of
// its kind, and CheckChild tests the text of a child or goes back into CheckNode for a nested
// node. Faults in a description are collected as texts, while faults in the rules file are
// reported as test failures.
class SchemaRules {
public:
    explicit SchemaRules(const std::string& path) {
        std::ifstream file(path);
        if (!file) ADD_FAILURE() << "no rules at " << path;
        std::string line;
        while (std::getline(file, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            std::string statement, name, equals;
            // A rule reads as statement, name, an equals sign and the rest. The sign is read only
            // to step over it, and the rest is taken as a whole line because orders and patterns
            // can contain blanks.
            words >> statement >> name >> equals;
            std::string rest;
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(' '));
            if (statement == "order") {
                // Groups are stored in the same table under a name beginning with @. Places copies
                // them in at once, so a group has to stand above the orders that use it.
                orders_[name] = Places(rest);
            } else if (statement == "type") {
                types_.emplace(name, std::regex(rest));
            } else if (statement == "text") {
                texts_[name] = rest;
            } else if (statement == "attribute") {
                // The name has the form owner.attribute, split at the first dot, and a trailing !
                // makes the attribute required. A rule "node.Name = CName!" is filed under node,
                // then Name, with type CName and required set.
                const size_t dot = name.find('.');
                const bool required = !rest.empty() && rest.back() == '!';
                if (required) rest.pop_back();
                attributes_[name.substr(0, dot)][name.substr(dot + 1)] = {rest, required};
            } else {
                ADD_FAILURE() << "rules: unknown line " << line;
            }
        }
    }

    // What in xml breaks the rules, one text per fault, naming the node.
    std::vector<std::string> Check(const std::string& xml) const {
        std::vector<std::string> faults;
        pugi::xml_document doc;
        // Without a parsed document or the right root, the other checks would only produce
        // follow-up faults, so these two end with a single text.
        if (!doc.load_string(xml.c_str())) return {"not well-formed XML"};
        const pugi::xml_node root = doc.document_element();
        if (std::string(root.name()) != "RegisterDescription") return {"root is not RegisterDescription"};
        CheckAttributes(root, "RegisterDescription", "the root", faults);
        for (const pugi::xml_node node : root.children()) {
            if (node.type() != pugi::node_element) continue;
            // CheckNode looks the kind up with at(), which throws for an unknown one, so a kind
            // without an order is reported here and skipped.
            if (!orders_.count(node.name())) {
                faults.push_back(std::string("<") + node.name() + "> is a kind these rules do not cover");
                continue;
            }
            CheckNode(node, node.name(), faults);
        }
        return faults;
    }

private:
    // One position in an order, with the element names that may fill it. Without optional it must
    // be filled, and without many it may be filled only once, counting all its alternatives
    // together.
    struct Place {
        std::vector<std::string> elements;
        bool optional = false;
        bool many = false;
        bool Has(const std::string& element) const {
            return std::find(elements.begin(), elements.end(), element) != elements.end();
        }
    };
    struct AttributeRule {
        std::string type;
        bool required = false;
    };

    // Turns the text of an order into its positions, one per word, or several for a group.
    // "(A|B)*" loses its suffix, then its brackets, and becomes one position with the elements A
    // and B, both optional and many.
    std::vector<Place> Places(const std::string& text) const {
        std::vector<Place> places;
        std::istringstream words(text);
        std::string word;
        while (words >> word) {
            if (word[0] == '@') {
                // The word is looked up exactly as written, so a group takes no suffix; the
                // optional and many marks come from the group's own positions. An undefined group
                // makes at() throw.
                const auto& group = orders_.at(word);
                places.insert(places.end(), group.begin(), group.end());
                continue;
            }
            Place place;
            const char suffix = word.back();
            // The suffix must go first, because the next steps expect the closing bracket to be
            // the last character.
            if (suffix == '?' || suffix == '*' || suffix == '+') word.pop_back();
            place.optional = suffix == '?' || suffix == '*';
            place.many = suffix == '*' || suffix == '+';
            if (word.front() == '(') word = word.substr(1, word.size() - 2);
            std::istringstream choices(word);
            std::string element;
            while (std::getline(choices, element, '|')) place.elements.push_back(element);
            places.push_back(place);
        }
        return places;
    }

    bool Matches(const std::string& type, const std::string& value) const {
        const auto found = types_.find(type);
        // A type that the rules never define is an error in the rules file, so it fails the test
        // directly, besides the fault the caller adds.
        if (found == types_.end()) {
            ADD_FAILURE() << "rules: unknown type " << type;
            return false;
        }
        // The whole value has to match; a pattern found somewhere inside it is not enough.
        return std::regex_match(value, found->second);
    }

    // rulesOf picks the set of attribute rules, label only names the place in the fault texts. All
    // nodes share the set "node", whatever their kind.
    void CheckAttributes(const pugi::xml_node& element, const std::string& rulesOf, const std::string& label,
                         std::vector<std::string>& faults) const {
        const auto rules = attributes_.find(rulesOf);
        for (const pugi::xml_attribute a : element.attributes()) {
            const std::string name = a.name();
            // Namespace declarations and xsi attributes belong to XML itself, not to the rules.
            // rfind with position 0 tests for a prefix.
            if (name.rfind("xmlns", 0) == 0 || name.rfind("xsi:", 0) == 0) continue;
            // An owner without any rules allows no attributes at all, so each one it carries is a
            // fault.
            if (rules == attributes_.end() || !rules->second.count(name)) {
                faults.push_back(label + ": attribute " + name + " the schema does not allow");
            } else if (!Matches(rules->second.at(name).type, a.value())) {
                faults.push_back(label + ": attribute " + name + "=\"" + a.value() + "\" is no " +
                                 rules->second.at(name).type);
            }
        }
        if (rules == attributes_.end()) return;
        for (const auto& [name, rule] : rules->second)
            if (rule.required && element.attribute(name.c_str()).empty())
                faults.push_back(label + ": required attribute " + name + " missing");
    }

    // Each element has one place in its kind's order: the places of the children must not go
    // back, a place taken once must not be taken again, and every required place is taken.
    void CheckNode(const pugi::xml_node& node, const std::string& kind, std::vector<std::string>& faults) const {
        const std::string label = kind + " '" + node.attribute("Name").value() + "'";
        CheckAttributes(node, "node", label, faults);
        const std::vector<Place>& places = orders_.at(kind);
        // Counts the children found for each position; the loop at the end uses it to find
        // required positions left at 0.
        std::vector<size_t> taken(places.size(), 0);
        size_t last = 0;
        std::string lastName;  // the element of the furthest place so far
        std::set<std::string> reported;
        for (const pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            const std::string name = child.name();
            // The first position holding the name wins, so an element listed at two positions of
            // one order would be counted at the earlier one.
            const auto place = std::find_if(places.begin(), places.end(), [&](const Place& p) { return p.Has(name); });
            if (place == places.end()) {
                faults.push_back(label + ": <" + name + "> is not allowed in a " + kind);
                continue;
            }
            const size_t at = size_t(place - places.begin());
            // last stays at the furthest position and does not move back. If pSelected comes first
            // in an Enumeration, the EnumEntry and the pValue after it are each reported against
            // pSelected.
            if (at < last) {
                const std::string fault = label + ": <" + lastName + "> before <" + name + ">, against the schema's order";
                // A hundred entries after a misplaced element would give the same text a hundred
                // times, so each text is kept once per node.
                if (reported.insert(fault).second) faults.push_back(fault);
            }
            // Alternatives share a count: two different elements of one single position are a
            // fault too, named after the second.
            if (++taken[at] > 1 && !place->many) faults.push_back(label + ": <" + name + "> more than once");
            if (at >= last) {
                last = at;
                lastName = name;
            }
            CheckChild(child, kind, label, faults);
        }
        for (size_t at = 0; at < places.size(); ++at)
            if (taken[at] == 0 && !places[at].optional)
                faults.push_back(label + ": <" + places[at].elements.front() + "> missing");
    }

    void CheckChild(const pugi::xml_node& child, const std::string& kind, const std::string& label,
                    std::vector<std::string>& faults) const {
        const std::string name = child.name();
        // These two are nodes inside a node, with a name, attributes and an order of their own.
        // The rules file must give an order for both, as CheckNode does not test for it.
        if (name == "EnumEntry" || name == "IntSwissKnife") {
            CheckNode(child, name, faults);
            return;
        }
        // The content of an Extension is free, so only its position has been checked.
        if (name == "Extension") return;
        if (name == "pVariable") CheckAttributes(child, "pVariable", label + " <pVariable>", faults);
        // A rule for the element within this kind goes before the general one: for pValue in an
        // Enumeration, "Enumeration.pValue" is tried first, then "pValue".
        auto type = texts_.find(kind + "." + name);
        if (type == texts_.end()) type = texts_.find(name);
        if (type == texts_.end()) {
            faults.push_back(label + ": no rule for the text of <" + name + ">");
        } else if (!Matches(type->second, child.child_value())) {
            faults.push_back(label + ": <" + name + ">" + child.child_value() + "</" + name + "> is no " +
                             type->second);
        }
    }

    std::map<std::string, std::vector<Place>> orders_;
    std::map<std::string, std::regex> types_;
    // Maps an element, or kind.element, to the name of a type in types_.
    std::map<std::string, std::string> texts_;
    std::map<std::string, std::map<std::string, AttributeRule>> attributes_;
};

const SchemaRules& Rules() {
    // Built on the first call and shared by the tests of this program, so the file is read and its
    // patterns compiled once.
    static const SchemaRules rules(KSIM_SCHEMA_RULES);
    return rules;
}

// Puts all faults of one description into a single failure and lets the test go on to the next
// module.
void ExpectValid(GenTL& gentl, PORT_HANDLE port, const std::string& what) {
    const std::vector<std::string> faults = Rules().Check(gentl.Description(port));
    std::string text;
    for (const std::string& fault : faults) text += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << what << ":" << text;
}

// Every module's description: the system, its interfaces, every camera that can be opened
// (local and remote device) and its data stream. Returns the number of cameras checked.
int CheckEveryDescription(const std::string& kind, const std::string& configText = {}) {
    OpenProducer producer(kind, configText);
    EXPECT_TRUE(producer.ok);
    if (!producer.ok) return 0;
    GenTL& gentl = producer.gentl;
    ExpectValid(gentl, producer.system, kind + " system");
    uint32_t interfaceCount = 0;
    gentl.TLGetNumInterfaces(producer.system, &interfaceCount);
    int cameras = 0;
    for (uint32_t i = 0; i < interfaceCount; ++i) {
        IF_HANDLE itf = producer.OpenInterface(gentl.InterfaceId(producer.system, i));
        if (itf == nullptr) continue;
        ExpectValid(gentl, itf, kind + " interface");
        uint32_t deviceCount = 0;
        gentl.IFGetNumDevices(itf, &deviceCount);
        for (uint32_t d = 0; d < deviceCount; ++d) {
            const std::string id = gentl.DeviceId(itf, d);
            DEV_HANDLE device = nullptr;
            // A camera that cannot be opened is passed over without a failure here. It shows in
            // the returned count, which is why the callers compare that with an exact number.
            if (gentl.IFOpenDevice(itf, id.c_str(), DEVICE_ACCESS_CONTROL, &device) != GC_ERR_SUCCESS) continue;
            ++cameras;
            // The device handle is itself the port of the local module, while the camera's own
            // description is reached through DevGetPort.
            ExpectValid(gentl, device, "local device " + id);
            PORT_HANDLE remote = nullptr;
            EXPECT_EQ(gentl.DevGetPort(device, &remote), GC_ERR_SUCCESS);
            ExpectValid(gentl, remote, "remote device " + id);
            uint32_t streams = 0;
            gentl.DevGetNumDataStreams(device, &streams);
            // Only the first stream is checked, and it is closed before the device it belongs to.
            if (streams > 0) {
                char streamId[64];
                size_t size = sizeof streamId;
                DS_HANDLE stream = nullptr;
                if (gentl.DevGetDataStreamID(device, 0, streamId, &size) == GC_ERR_SUCCESS &&
                    gentl.DevOpenDataStream(device, streamId, &stream) == GC_ERR_SUCCESS) {
                    ExpectValid(gentl, stream, "data stream of " + id);
                    gentl.DSClose(stream);
                }
            }
            gentl.DevClose(device);
        }
    }
    return cameras;
}

TEST(Schema, EveryBuiltInDescriptionKeepsTheSchemaRules) {
    // 40001003 stands on another subnet until a force-IP and cannot be opened; a configured
    // camera below has its feature set (full, mono).
    EXPECT_EQ(CheckEveryDescription("gev"), 2);
    EXPECT_EQ(CheckEveryDescription("u3v"), 2);
}

// The names hold dashes, blanks and a leading digit, which cannot go into ModelName and VendorName
// unchanged. The expected count of 3 also shows that the configured cameras take the place of the
// two built-in ones.
TEST(Schema, AConfiguredCameraWithDashesAndBlanksInItsNamesKeepsTheSchemaRules) {
    const std::string config =
        "[camera]\nvendor = Acme Vision-Systems\nmodel = AX-12 B\nserial = 77\nwidth = 640\nheight = 480\n"
        "pixel_format = BayerRG8\nfeatures = documented, brightness_auto, trigger_overlap, frame_rate_enable, "
        "strict_locking\nmissing_features = Width\n"
        "[camera]\nvendor = 3D Works\nmodel = 3D basic\nserial = 78\nwidth = 320\nheight = 240\n"
        "pixel_format = Mono8\nfeatures = basic\n"
        "[camera]\nvendor = Vyn\nmodel = VG-640M\nserial = 79\nwidth = 640\nheight = 480\npixel_format = Mono8\n";
    EXPECT_EQ(CheckEveryDescription("u3v", config), 3);
}

// The rules find the faults descriptions had: a check that passes everything would prove nothing.
TEST(Schema, TheRulesFindMisplacedElementsAndNamesOutsideThePattern) {
    // Wraps the nodes in an otherwise valid document, with a Port added at the end, so that each
    // case brings in only its own fault. The model and vendor names are left to the caller because
    // two cases break them.
    auto description = [](const std::string& attributes, const std::string& nodes) {
        return "<RegisterDescription " + attributes +
               " StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
               "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
               "ProductGuid=\"01234567-89ab-cdef-0123-456789abcdef\" "
               "VersionGuid=\"01234567-89ab-cdef-0123-456789abcdef\">" +
               nodes + "<Port Name=\"Device\"/></RegisterDescription>";
    };
    const std::string names = "ModelName=\"M\" VendorName=\"V\"";
    const struct {
        const char* what;
        std::string xml;
        const char* fault;  // empty: none expected
    } cases[] = {
        {"valid", description(names, "<Enumeration Name=\"E\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry>"
                                      "<pValue>R</pValue><pSelected>G</pSelected></Enumeration>"),
         ""},
        {"pSelected before the entries",
         description(names, "<Enumeration Name=\"E\"><pSelected>G</pSelected><EnumEntry Name=\"A\"><Value>0</Value>"
                            "</EnumEntry><pValue>R</pValue></Enumeration>"),
         "Enumeration 'E': <pSelected> before <EnumEntry>, against the schema's order"},
        {"PollingTime in a Float",
         description(names, "<Float Name=\"F\"><PollingTime>1000</PollingTime><pValue>R</pValue></Float>"),
         "Float 'F': <PollingTime> is not allowed in a Float"},
        {"PollingTime before the address",
         description(names, "<IntReg Name=\"R\"><PollingTime>10</PollingTime><Address>0x10</Address><Length>4</Length>"
                            "<AccessMode>RO</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess>"
                            "</IntReg>"),
         "IntReg 'R': <PollingTime> before <Address>, against the schema's order"},
        {"dash in the model", description("ModelName=\"VG-1936C\" VendorName=\"V\"", ""),
         "attribute ModelName=\"VG-1936C\" is no CName"},
        {"blank in the vendor", description("ModelName=\"M\" VendorName=\"Halden Optics\"", ""),
         "attribute VendorName=\"Halden Optics\" is no CName"},
        {"entry name", description(names, "<Enumeration Name=\"E\"><EnumEntry Name=\"2x\"><Value>0</Value></EnumEntry>"
                                          "<pValue>R</pValue></Enumeration>"),
         "EnumEntry '2x': attribute Name=\"2x\" is no CName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> faults = Rules().Check(c.xml);
        if (*c.fault == '\0') {
            EXPECT_TRUE(faults.empty()) << (faults.empty() ? "" : faults.front());
        } else {
            ASSERT_FALSE(faults.empty());
            // Only the first fault is compared, since one misplaced element can cause several:
            // PollingTime ahead of Address is also ahead of the elements after it. Root attributes
            // are checked before any node, so their faults come first.
            EXPECT_NE(faults.front().find(c.fault), std::string::npos) << faults.front();
        }
    }
}

}  // namespace
}  // namespace ksim_test
