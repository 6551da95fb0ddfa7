#include "module_tree_item.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

const QString kRow = QStringLiteral("<tr><td>%1:</td><td>%2</td></tr>");
const QString kEmptyRow = QStringLiteral("<tr><td></td><td></td></tr>");

QString row(const QString& label, const QString& value) {
    return kRow.arg(label, value);
}

QString toolTipOf(const QJsonObject& json) {
    ModuleTreeItem item(QStringLiteral("k"), json, nullptr);
    return item.getToolTip().toString();
}

QJsonObject usbDevice() {
    return QJsonObject{{"type", "device"},        {"id", "dev0"},         {"model", "M1"},
                       {"displayName", "Cam"},   {"serialnumber", "S1"}, {"userDefinedName", "U"},
                       {"vendor", "V"},          {"version", "1.0"},     {"accessStatus", 1},
                       {"accessStatusString", "ReadWrite"}, {"tlType", "U3V"}, {"isGevDevice", false}};
}

QString deviceRows(const QJsonObject& d) {
    return row("ID", d["id"].toString()) + row("Model", d["model"].toString()) +
           row("Name", d["displayName"].toString()) + row("Serial", d["serialnumber"].toString()) +
           row("User-Defined-Name", d["userDefinedName"].toString()) + row("Vendor", d["vendor"].toString()) +
           row("Version", d["version"].toString());
}

QJsonObject gevDevice(bool invalid, bool disconnected, bool reconnected) {
    QJsonObject d = usbDevice();
    d["tlType"] = "GEV";
    d["isGevDevice"] = true;
    d["gevDeviceIp"] = "192.168.  1. 10";
    d["gevDeviceSubnet"] = "255.255.255.  0";
    d["gevDeviceGateway"] = "  0.  0.  0.  0";
    d["isGevIpInvalid"] = invalid;
    d["isDisconnected"] = disconnected;
    d["isReconnected"] = reconnected;
    return d;
}

const QString kIpWarning =
    QStringLiteral("<h4 align=\"center\" style=\"color:red\">Warning: IP is not in interface subnet!</h4>");
const QString kLostWarning =
    QStringLiteral("<h4 align=\"center\" style=\"color:red\">Warning: Device is disconnected!</h4>");
const QString kRecovered = QStringLiteral("<h4 align=\"center\" style=\"color:orange\">Connection recovered!</h4>");

} // namespace

TEST(ModuleTreeToolTip, TransportLayerShowsAllSevenRowsEvenWithEmptyGenTlVersion) {
    const QJsonObject tl{{"type", "tl"},         {"id", "TL0"},     {"displayName", "Sim TL"},
                         {"pathName", "/p/x.cti"}, {"gentlVersion", ""}, {"tlType", "GEV"},
                         {"vendor", "Vyn"},       {"version", "2.1"}};
    EXPECT_EQ(toolTipOf(tl), "<html><h3>Transport-Layer</h3><table>" + row("ID", "TL0") + row("Name", "Sim TL") +
                                 row("CTI-Path", "/p/x.cti") + row("GenTL-Version", "") + row("TL-Type", "GEV") +
                                 row("Vendor", "Vyn") + row("Version", "2.1") + "</table></html>");
}

TEST(ModuleTreeToolTip, InterfaceRowsDependOnGigEVisionFlag) {
    QJsonObject ifc{{"type", "interface"}, {"id", "IF0"}, {"displayName", "eth0"}, {"tlType", "U3V"}};
    const QString head = "<html><h3>Interface</h3><table>" + row("ID", "IF0") + row("Name", "eth0");
    EXPECT_EQ(toolTipOf(ifc), head + row("TL-Type", "U3V") + "</table></html>");

    ifc["tlType"] = "GEV";
    ifc["isGevInterface"] = true;
    ifc["gevInterfaceIp"] = "192.168.  0.  5";
    ifc["gevInterfaceSubnet"] = "255.255.255.  0";
    ifc["gevInterfaceGateway"] = "192.168.  0.  1";
    EXPECT_EQ(toolTipOf(ifc), head + row("TL-Type", "GEV") + kEmptyRow + row("IP", "192.168.  0.  5") +
                                  row("Subnet", "255.255.255.  0") + row("Gateway", "192.168.  0.  1") +
                                  "</table></html>");
}

TEST(ModuleTreeToolTip, DeviceLayouts) {
    const QJsonObject usb = usbDevice();
    const QString usbRows = deviceRows(usb) + row("Access-Status", "1 (ReadWrite)");
    EXPECT_EQ(toolTipOf(usb), "<html><h3>Device</h3><table>" + usbRows + "</table></html>");

    const QString gevRows = deviceRows(usb) + row("Access-Status", "1 (ReadWrite)") + kEmptyRow +
                            row("IP", "192.168.  1. 10") + row("Subnet", "255.255.255.  0") +
                            row("Gateway", "  0.  0.  0.  0");
    struct Case {
        bool invalid, disconnected, reconnected;
        QString tail;
    };
    const Case cases[] = {
        {false, false, false, "</table></html>"},
        {true, false, false, kEmptyRow + "</table>" + kIpWarning + "</html>"},
        {true, true, false, kEmptyRow + "</table>" + kIpWarning + "<br />" + kLostWarning + "</html>"},
        {false, false, true, "</table>" + kRecovered + "</html>"},
        // A disconnected device never claims to have recovered.
        {false, true, true, "</table>" + kLostWarning + "</html>"},
        {true, false, true, kEmptyRow + "</table>" + kIpWarning + "<br />" + kRecovered + "</html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.invalid << c.disconnected << c.reconnected);
        EXPECT_EQ(toolTipOf(gevDevice(c.invalid, c.disconnected, c.reconnected)),
                  "<html><h3>Device</h3><table>" + gevRows + c.tail);
    }
}

TEST(ModuleTreeToolTip, InvalidAddressFlagWithoutGigEVisionShowsNoWarning) {
    QJsonObject d = usbDevice();
    d["isGevIpInvalid"] = true;
    EXPECT_EQ(toolTipOf(d), "<html><h3>Device</h3><table>" + deviceRows(d) + row("Access-Status", "1 (ReadWrite)") +
                                "</table></html>");
}

TEST(ModuleTreeToolTip, MissingAccessStatusShowsZeroAndEmptyParentheses) {
    QJsonObject d = usbDevice();
    d.remove("accessStatus");
    d.remove("accessStatusString");
    EXPECT_EQ(toolTipOf(d),
              "<html><h3>Device</h3><table>" + deviceRows(d) + row("Access-Status", "0 ()") + "</table></html>");
}

TEST(ModuleTreeToolTip, ValuesAreEscapedAndPlaceholdersKept) {
    QJsonObject d = usbDevice();
    d["userDefinedName"] = "A<B & <img src=x>%1%2";
    d["accessStatusString"] = "<b>";
    const QString html = toolTipOf(d);
    EXPECT_NE(html.indexOf(row("User-Defined-Name", "A&lt;B &amp; &lt;img src=x&gt;%1%2")), -1) << html.toStdString();
    EXPECT_NE(html.indexOf(row("Access-Status", "1 (&lt;b&gt;)")), -1);
    EXPECT_EQ(html.indexOf("<img"), -1);

    // A forged warning in a name must not render as one.
    d["userDefinedName"] = kRecovered;
    EXPECT_EQ(toolTipOf(d).indexOf(kRecovered), -1);
}

TEST(ModuleTreeToolTip, UnknownTypeHasNoToolTip) {
    for (const char* type : {"", "Device", "root", "TL"}) {
        ModuleTreeItem item("k", QJsonObject{{"type", type}}, nullptr);
        EXPECT_FALSE(item.getToolTip().isValid()) << type;
    }
    ModuleTreeItem root("rootItem", nullptr);
    EXPECT_FALSE(root.getToolTip().isValid());
}
