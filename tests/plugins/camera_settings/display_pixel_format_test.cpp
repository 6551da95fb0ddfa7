// The display pixel format box against the simulated cameras through the real camera manager
// and proxy: the controller's offered outputs per camera, the Bayer entries renamed after the
// display's mirroring and rotation, and the box bound to the selected camera's controller only.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <libkelvane/acquisition/acquisition_controller.h>

#include "display_pixel_format_group_box.h"
#include "output_pixel_format_use_case.h"
#include "settings_fixture.h"

namespace camera_settings_test {
namespace {

using libkelvane::Feature;

// Each entry of the box has two sides, which the tests compare separately: texts() reads what the
// user sees, which may be renamed after mirroring or rotation, and names() reads the format name
// stored as item data.
class DisplayPixelFormat : public SettingsTest {
protected:
    void SetUp() override {
        useU3vConfig(KELVANE_VARIANTS_U3V_CONFIG);
        SettingsTest::SetUp();
        auto* layout = new QVBoxLayout(host.get());
        // The host widget is the parent and deletes the box; the two pointers of the fixture own
        // nothing.
        groupBox = new DisplayPixelFormatGroupBox(host.get());
        layout->addWidget(groupBox);
        groupBox->init(proxy.get());
        host->show();
        box = child<QComboBox>("comboBoxOutputPixelFormats");
    }
    QStringList texts() const {
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        return shown;
    }
    // An entry without item data yields an empty string here, not a missing element, so the list
    // is as long as texts().
    QStringList names() const {
        QStringList data;
        for (int i = 0; i < box->count(); ++i) data << box->itemData(i).toString();
        return data;
    }

    DisplayPixelFormatGroupBox* groupBox = nullptr;
    QComboBox* box = nullptr;
};

// Works on its own copy, so the caller's list keeps its order. Ignoring case, "mono8" sorts
// between "BayerRG8" and "RGB8"; a plain comparison would put it after both.
QStringList sortedWithoutCase(QStringList list) {
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return list;
}

TEST_F(DisplayPixelFormat, TheFormStartsDisabledAndEmpty) {
    EXPECT_EQ(groupBox->objectName(), "DisplayPixelFormatGroupBox");
    EXPECT_EQ(groupBox->title(), "Color Settings");
    EXPECT_EQ(child<QLabel>("labelOutputPixelFormats")->text(), "Display PixelFormat:");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(box->count(), 0);

    // Puts "T:" in front of each text, which shows that the title and the label are set again on a
    // language change.
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    QApplication::processEvents();
    EXPECT_EQ(groupBox->title(), "T:Color Settings");
    EXPECT_EQ(child<QLabel>("labelOutputPixelFormats")->text(), "T:Display PixelFormat:");
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(DisplayPixelFormat, WithoutACameraTheUseCaseAnswersEmptyAndWritesNothing) {
    // The same object is used before and after select(), so it must follow the proxy's selection
    // and cannot rely on the controller found at its construction.
    OutputPixelFormatUseCase useCase(proxy.get(), nullptr);
    EXPECT_TRUE(useCase.getOutputPixelFormats().isEmpty());
    EXPECT_TRUE(useCase.getOutputPixelFormats("Mono8").isEmpty());
    EXPECT_TRUE(useCase.getCurrentOutputPixelFormat().isEmpty());
    EXPECT_TRUE(useCase.getLastOutputPixelFormat().isEmpty());
    useCase.setOutputPixelFormat("Mono8");

    select("40001001");
    EXPECT_EQ(useCase.getOutputPixelFormats(), controllerOf("40001001")->getOutputPixelFormats());
    EXPECT_EQ(useCase.getOutputPixelFormats("Mono8"), controllerOf("40001001")->getOutputPixelFormats("Mono8"));
    useCase.setOutputPixelFormat("Mono8");
    EXPECT_EQ(controllerOf("40001001")->getCurrentOutputPixelFormat(), "Mono8");
    EXPECT_EQ(useCase.getCurrentOutputPixelFormat(), "Mono8");
    // After the switch to Mono8 the last format is set and differs from the current one, so the
    // two are tracked apart.
    EXPECT_FALSE(useCase.getLastOutputPixelFormat().isEmpty());
    EXPECT_NE(useCase.getLastOutputPixelFormat(), "Mono8");
}

TEST_F(DisplayPixelFormat, EntriesAreTheOfferedFormatsAndTheCurrentOneIsShownWithoutAWrite) {
    const std::vector<std::string> serials = {"40001001", "40001002", "50002001"};
    // A controller takes its camera's input format, and chooses its output, on the first
    // selection; the box must follow that without a camera change.
    for (const std::string& serial : serials) {
        select(serial);
        auto* controller = controllerOf(serial);
        ASSERT_TRUE(waitFor([&] { return !controller->getInputPixelFormat().isEmpty(); })) << serial;
        EXPECT_TRUE(waitFor([&] { return texts() == controller->getOutputPixelFormats(); })) << serial;
        EXPECT_EQ(box->currentText(), controller->getCurrentOutputPixelFormat()) << serial;
    }
    // The second round starts after each controller has settled on a format. In the first round a
    // controller's own initial choice could emit the signal and would be counted as a write.
    for (const std::string& serial : serials) {
        SCOPED_TRACE(serial);
        auto* controller = controllerOf(serial);
        QSignalSpy written(controller, &libkelvane::AcquisitionController::outputPixelFormatChanged);
        select(serial);
        QApplication::processEvents();
        const QStringList offered = controller->getOutputPixelFormats();
        ASSERT_FALSE(offered.isEmpty());
        EXPECT_EQ(texts(), offered);
        // The controller's list already is in this order, so the box can take it over as it stands
        // and indexes agree on both sides.
        EXPECT_EQ(texts(), sortedWithoutCase(offered));
        // Nothing is mirrored or rotated here, so the shown texts and the stored names are the
        // same.
        EXPECT_EQ(names(), offered);
        EXPECT_TRUE(box->isEnabled());
        EXPECT_EQ(box->currentText(), controller->getCurrentOutputPixelFormat());
        EXPECT_EQ(written.count(), 0);
    }

    // A choice of the user reaches the controller; one the controller announces is shown.
    auto* controller = controllerOf("50002001");
    box->setCurrentText("Mono8");
    EXPECT_EQ(controller->getCurrentOutputPixelFormat(), "Mono8");
    controller->setOutputPixelFormat("RGB8");
    EXPECT_EQ(box->currentText(), "RGB8");

    // An empty selection disables the box and keeps the last camera's entries.
    const QStringList last = texts();
    // Each of the three cameras is closed, so that none of them is left selected.
    for (const std::string& serial : serials) {
        closeCamera(serial);
    }
    QApplication::processEvents();
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(texts(), last);
}

TEST_F(DisplayPixelFormat, OnlyTheSelectedCamerasControllerReachesTheBox) {
    select("40001001");
    auto* first = controllerOf("40001001");
    select("50002001");
    auto* second = controllerOf("50002001");
    const QStringList shown = texts();
    const QString current = box->currentText();

    // The first camera's new input format changes its offers, but not the box.
    first->setInputPixelFormat("Mono8");
    ASSERT_EQ(first->getInputPixelFormat(), "Mono8");
    // Without a difference between the two lists, the box could follow the wrong camera and the
    // checks below would not notice.
    ASSERT_NE(first->getOutputPixelFormats(), shown);
    first->setOutputPixelFormat("Mono8");
    // Mirroring is a separate way into the box, since it renames Bayer entries, and it must be cut
    // off for an unselected camera as well.
    first->setMirrorLeftRight(true);
    QApplication::processEvents();
    EXPECT_EQ(texts(), shown);
    EXPECT_EQ(box->currentText(), current);

    // The selected camera's does.
    second->setInputPixelFormat("Mono8");
    // Read without running the event loop: the setter is called on the GUI thread, and the box
    // must be up to date when it returns.
    EXPECT_EQ(texts(), second->getOutputPixelFormats());
    EXPECT_EQ(box->currentText(), second->getCurrentOutputPixelFormat());

    // And after selecting the first again, only the first's.
    select("40001001");
    EXPECT_EQ(texts(), first->getOutputPixelFormats());
    // Now the roles are reversed. The connection to the second controller must have gone with the
    // switch, or its new Bayer offers would replace the first camera's entries.
    second->setInputPixelFormat("BayerGR8");
    QApplication::processEvents();
    EXPECT_EQ(texts(), first->getOutputPixelFormats());
}

TEST_F(DisplayPixelFormat, ReportsQueuedByThePreviousCamerasControllerAreIgnoredAfterTheSwitch) {
    select("40001001");
    select("50002001");
    auto* previous = controllerOf("50002001");
    auto* selected = controllerOf("40001001");
    ASSERT_TRUE(waitFor([&] { return !previous->getInputPixelFormat().isEmpty(); }));
    // Both controllers get their input format before the reports are sent, so that a late first
    // choice cannot be confused with the effect of a queued report.
    select("40001001");
    ASSERT_TRUE(waitFor([&] { return !selected->getInputPixelFormat().isEmpty(); }));
    // The false report below names BayerBG, so it could be seen only if this camera's entries
    // start from another pattern.
    ASSERT_TRUE(selected->getInputPixelFormat().startsWith("BayerRG"));
    select("50002001");
    QApplication::processEvents();

    // The previous camera's pipeline reports from its own thread while it is still selected; the
    // reports are queued, and the selection moves on before the GUI thread takes them.
    std::thread pipeline([previous] {
        emit previous->outputPixelFormatsChanged({QStringLiteral("BogusFormat")});
        emit previous->outputPixelFormatChanged(QStringLiteral("BogusFormat"));
        emit previous->outputBayerPixelFormatAfterTransformationsChanged(QStringLiteral("BayerBG"));
    });
    // Joining makes sure that all three reports have been emitted before the selection changes.
    pipeline.join();
    select("40001001");
    // Taken before the event loop runs, so the comparison at the end shows whether a queued report
    // changed the selected controller.
    const QString chosen = selected->getCurrentOutputPixelFormat();
    QApplication::processEvents();
    // The second pass takes events that were posted while the first one was running.
    QApplication::processEvents();

    EXPECT_EQ(texts(), selected->getOutputPixelFormats());
    EXPECT_EQ(names(), selected->getOutputPixelFormats());
    EXPECT_FALSE(texts().contains("BogusFormat"));
    // Had the stale Bayer report been applied, "BayerRG8" would now read "BayerBG8".
    EXPECT_TRUE(texts().contains("BayerRG8"));
    EXPECT_FALSE(texts().contains("BayerBG8"));
    EXPECT_EQ(box->currentText(), chosen);
    EXPECT_EQ(selected->getCurrentOutputPixelFormat(), chosen) << "nothing reached the selected controller";
}

struct Transformation {
    bool leftRight;
    bool upDown;
    int rotation;
    const char* pattern;  // of a BayerRG image after the transformation
};

TEST_F(DisplayPixelFormat, BayerEntriesShowThePatternAfterTheTransformationsAndKeepTheirNames) {
    select("40001001");
    auto* controller = controllerOf("40001001");
    // A deeper Bayer input offers Bayer outputs of two depths.
    const QStringList inputs = proxy->data("PixelFormat", Feature::EntrySymbolicNamesRole).toStringList();
    // The deeper format is tried first and the loop stops at the first one the camera has. If it
    // has neither, the input stays as it is and the assertion below still decides whether the test
    // can go on.
    for (const QString& input : {QStringLiteral("BayerRG12"), QStringLiteral("BayerRG10")}) {
        if (inputs.contains(input)) {
            controller->setInputPixelFormat(input);
            break;
        }
    }
    ASSERT_TRUE(controller->getInputPixelFormat().startsWith("BayerRG")) << controller->getInputPixelFormat().toStdString();
    // Recorded while nothing is mirrored or rotated, so these texts are the plain names from which
    // each case below is derived.
    const QStringList plain = texts();
    QStringList bayer;
    for (const QString& name : plain) {
        if (name.startsWith("Bayer")) bayer << name;
    }
    ASSERT_FALSE(bayer.isEmpty());
    for (const QString& name : bayer) EXPECT_TRUE(name.startsWith("BayerRG")) << name.toStdString();

    // The pattern names the top row of a 2x2 cell, here RG above GB. Left-right swaps the columns
    // to GR above BG, so BayerGR; up-down swaps the rows, so BayerGB; both together equal 180° and
    // give BayerBG. Left-right plus 180° leaves up-down, BayerGB. The last case undoes everything.
    const std::vector<Transformation> cases = {{true, false, 0, "BayerGR"},  {false, true, 0, "BayerGB"},
                                               {true, true, 0, "BayerBG"},   {false, false, 180, "BayerBG"},
                                               {true, false, 180, "BayerGB"}, {false, false, 0, "BayerRG"}};
    for (const Transformation& t : cases) {
        SCOPED_TRACE(t.pattern);
        // Each case sets all three values, so nothing of the previous case remains in effect.
        controller->setMirrorLeftRight(t.leftRight);
        controller->setMirrorUpDown(t.upDown);
        controller->setRotation(t.rotation);
        QApplication::processEvents();
        QStringList expected;
        for (const QString& name : plain) {
            // "Bayer" and the two pattern letters make seven characters, so mid(7) keeps the
            // depth: "BayerRG12" becomes "BayerGR" + "12". Other formats have no pattern and keep
            // their text.
            expected << (name.startsWith("Bayer") ? QString::fromLatin1(t.pattern) + name.mid(7) : name);
        }
        EXPECT_EQ(texts(), expected);
        EXPECT_EQ(names(), plain);
    }

    // Choosing a renamed entry sets the format under its own name.
    controller->setMirrorLeftRight(true);
    QApplication::processEvents();
    // Moves away from the Bayer formats first, so that choosing the renamed entry is a real
    // change.
    box->setCurrentText("Mono8");
    ASSERT_EQ(controller->getCurrentOutputPixelFormat(), "Mono8");
    const QString renamed = QStringLiteral("BayerGR") + bayer.last().mid(7);
    box->setCurrentText(renamed);
    // The entry reads BayerGR but BayerRG is written, so the choice goes by the item data. Writing
    // the shown text would ask the controller for a different format.
    EXPECT_EQ(controller->getCurrentOutputPixelFormat(), bayer.last());
    // The controller's announcement by the plain name finds no such display text: the entry stays.
    EXPECT_EQ(box->currentText(), renamed);

    // A refill brings the plain names back, and the next announcement renames them again.
    controller->setInputPixelFormat("Mono8");
    EXPECT_EQ(names(), texts());
    controller->setInputPixelFormat("BayerRG8");
    EXPECT_TRUE(names().contains("BayerRG8"));
    // Left-right mirroring is still on from above, so the format named BayerRG8 is shown as
    // BayerGR8 without the mirroring being set again.
    EXPECT_TRUE(texts().contains("BayerGR8"));
    EXPECT_FALSE(texts().contains("BayerRG8"));
}

TEST_F(DisplayPixelFormat, ACameraWithoutADataStreamShowsNotSupportedOnly) {
    // A camera with a stream comes first, so the box holds real entries that the placeholder has
    // to replace.
    select("40001001");
    select("50004001");
    auto* controller = controllerOf("50004001");
    ASSERT_FALSE(controller->hasStream());
    EXPECT_EQ(texts(), QStringList{"[Not supported]"});
    // The placeholder carries no format name, which tells it apart from a real entry.
    EXPECT_FALSE(box->itemData(0).isValid());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->currentIndex(), 0);
    OutputPixelFormatUseCase useCase(proxy.get(), nullptr);
    EXPECT_TRUE(useCase.getCurrentOutputPixelFormat().isEmpty());
}

}  // namespace
}  // namespace camera_settings_test
