/*
 * Builds the inputs for engine tests: XML camera descriptions, node maps loaded over a memory
 * port, and zip archives as bytes. Node elements pass through Describe, which adds the root
 * element and the port named "Device", and Load then parses the result against a new port.
 * LargeDescription returns bare node elements, so its text needs the same wrapping. Zip goes
 * through a temporary file and hands back the bytes of the finished archive.
 */
#include "test_support.h"

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace genicam::test {

std::string Describe(const std::string& nodes) {
    // The raw string starts directly with the XML declaration, because a declaration is only valid
    // at the very beginning of a document. A line break before it would break the parse.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="TestModel" VendorName="Kelvane" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ToolTip="test" ProductGuid="0" VersionGuid="0">
  <Port Name="Device"/>
)" + nodes + "\n</RegisterDescription>\n";
}

Loaded Load(const std::string& nodes) {
    Loaded loaded;
    // The caller gets the same port object that the map uses, so a test can look at the bytes
    // behind a node.
    loaded.port = std::make_shared<testing::MemoryPort>(4096);
    loaded.map = NodeMap::FromXml(Describe(nodes), loaded.port);
    return loaded;
}

std::vector<unsigned char> Zip(const std::vector<std::pair<std::string, std::string>>& files) {
    char path[] = "/tmp/genicam_test_zip_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // Only the unique name is needed from mkstemp. libzip opens the file by its path, and the
    // truncate flag lets it start afresh on the empty file that already exists.
    close(fd);
    int error = 0;
    zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& [name, contents] : files) {
        // The final 0 leaves ownership of the data with the caller. libzip keeps just the pointer
        // and reads it when the archive is closed, so the strings must live until then; the loop
        // binds references into files, not copies.
        zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("zip_file_add failed");
    }
    // Compression and writing happen here, so the file must not be read any earlier.
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    return bytes;
}

// Each group is self-contained and adds twelve named nodes besides its enumeration entries. With
// zero groups the result is an empty Root category.
std::string LargeDescription(int groups) {
    std::ostringstream x;
    x << "<Category Name=\"Root\">";
    for (int g = 0; g < groups; ++g) x << "<pFeature>Group" << g << "</pFeature>";
    x << "</Category>\n";
    for (int g = 0; g < groups; ++g) {
        // A group takes 16 bytes: RegA at +0, RegB at +4, the two masked fields sharing the word
        // at +8, and the struct at +12. Group 2 thus starts at 32 and has its struct at 44. SelN
        // switches ValueN between RegA and RegB. ScaledN multiplies by 2 on the way to RegA and
        // halves on the way back; its "G*0" term ties it to ValueN without changing the number.
        const int base = g * 16;
        const std::string s = std::to_string(g);
        x << "<Category Name=\"Group" << s << "\"><pFeature>Sub" << s << "</pFeature><pFeature>Sel" << s
          << "</pFeature><pFeature>Scaled" << s << "</pFeature></Category>\n"
          << "<Category Name=\"Sub" << s << "\"><pFeature>Leaf" << s << "</pFeature>"
          << "<pFeature>FieldLow" << s << "</pFeature><pFeature>FieldHigh" << s << "</pFeature>"
          << "<pFeature>StructA" << s << "</pFeature><pFeature>StructB" << s << "</pFeature></Category>\n"
          << "<Category Name=\"Leaf" << s << "\"><pFeature>Value" << s << "</pFeature></Category>\n"
          << "<Enumeration Name=\"Sel" << s << "\"><pSelected>Value" << s << "</pSelected>"
          << "<EnumEntry Name=\"A\"><Value>0</Value></EnumEntry><EnumEntry Name=\"B\"><Value>1</Value></EnumEntry>"
          << "<Value>0</Value></Enumeration>\n"
          << "<Integer Name=\"Value" << s << "\"><pIndex>Sel" << s << "</pIndex>"
          << "<pValueIndexed Index=\"0\">RegA" << s << "</pValueIndexed>"
          << "<pValueIndexed Index=\"1\">RegB" << s << "</pValueIndexed><Min>0</Min><Max>1000</Max></Integer>\n"
          << "<IntReg Name=\"RegA" << s << "\"><Address>" << base << "</Address><Length>4</Length>"
          << "<AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n"
          << "<IntReg Name=\"RegB" << s << "\"><Address>" << base + 4 << "</Address><Length>4</Length>"
          << "<AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n"
          << "<MaskedIntReg Name=\"FieldLow" << s << "\"><Address>" << base + 8 << "</Address><Length>4</Length>"
          << "<AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>0</LSB><MSB>7</MSB></MaskedIntReg>\n"
          << "<MaskedIntReg Name=\"FieldHigh" << s << "\"><Address>" << base + 8 << "</Address><Length>4</Length>"
          << "<AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>8</LSB><MSB>15</MSB></MaskedIntReg>\n"
          << "<StructReg Comment=\"s\"><Address>" << base + 12 << "</Address><Length>4</Length>"
          << "<AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess>"
          << "<StructEntry Name=\"StructA" << s << "\"><Bit>0</Bit></StructEntry>"
          << "<StructEntry Name=\"StructB" << s << "\"><LSB>31</LSB><MSB>24</MSB></StructEntry></StructReg>\n"
          << "<Converter Name=\"Scaled" << s << "\"><pVariable Name=\"G\">Value" << s << "</pVariable>"
          << "<FormulaTo>FROM*2</FormulaTo><FormulaFrom>TO/2 + G*0</FormulaFrom><pValue>RegA" << s
          << "</pValue></Converter>\n";
    }
    return x.str();
}

}  // namespace genicam::test
