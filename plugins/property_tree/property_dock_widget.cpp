/*
 * Shows the selected camera's features in a searchable tree with a description pane, and offers
 * copying a value, updating the tree, and loading or saving the camera's settings. A camera
 * selection fills the source model; the view, its selection and the description see that model
 * only through the proxy, which holds the visibility level and the search filter. Whether the
 * widgets are usable is worked out afresh after a selection, a removal or a late vendor or
 * firmware report. The constructor builds the models, then the actions, then the use cases, then
 * restores the stored settings, and only after that connects the signals that write them back
 * under the window title.
 */
#include "property_dock_widget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QToolBar>

#include <libkelvane/cameras/camera_interface.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/feature_meta_types.h>
#include <libkelvane/features/features.h>
#include <shell/restored_settings.h>
#include <shell/settings.h>

#include "load_store_camera_settings_use_case.h"
#include "property_item_delegate.h"
#include "property_tree_item.h"
#include "property_tree_model.h"
#include "search_filter_proxy_model.h"
#include "ui_property_dock_widget.h"
#include "update_property_tree_use_case.h"

using torv::core::nodes::NodeVisibility;

namespace {

// These names are the stored form of the settings: after a rename, a user's saved value is no
// longer found and the default applies. The key "state" holds the splitter's state, while the
// dock's own place and size are under "geometry".
const QString kVisibilityKey = QStringLiteral("visibility");
const QString kCaseSensitiveKey = QStringLiteral("searchCaseSensitive");
const QString kWildcardKey = QStringLiteral("searchWildcard");
const QString kRegExpKey = QStringLiteral("searchRegExp");
const QString kGeometryKey = QStringLiteral("geometry");
const QString kStateKey = QStringLiteral("state");
const QString kOldHeaderStateKey = QStringLiteral("headerState");

// The header's state is kept per Qt version: another version may lay it out differently.
QString headerStateKey() { return QStringLiteral("headerStateQt%1").arg(QLatin1String(qVersion())); }

}  // namespace

// The order of the steps matters: the models exist before anything filters or selects, and the
// saving connections come last.
PropertyDockWidget::PropertyDockWidget(const QString& title, QWidget* parent)
    : QDockWidget(title, parent), ui_(new Ui_PropertyDockWidget) {
    libkelvane::registerFeatureMetaTypes();
    // The form names the dock "PropertyDockWidget" unless it has a name, and sets no title:
    // the title names the settings group.
    ui_->setupUi(this);
    // Neither pane can be dragged down to nothing, so the tree and the description can't vanish by
    // accident.
    ui_->splitter->setCollapsible(0, false);
    ui_->splitter->setCollapsible(1, false);
    addSearchShortcut();
    addCopyShortcut();

    model_ = new PropertyTreeModel(this);
    // The view works on the proxy, so each index that comes from the tree is a proxy index and
    // must not be handed to the source model unmapped.
    proxyModel_ = new SearchFilterProxyModel(this);
    proxyModel_->setSourceModel(model_);
    ui_->treeView->setModel(proxyModel_);
    delegate_ = new PropertyItemDelegate(proxyModel_, this);
    ui_->treeView->setItemDelegate(delegate_);
    connect(ui_->treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PropertyDockWidget::onSelectionChanged);

    // The item data carries the level that on_visibilityComboBox_currentIndexChanged passes to the
    // proxy, but the settings store the position. Reordering the entries would therefore change
    // what a stored number means. Adding the first entry also moves the current index from -1 to
    // 0, so the proxy has to exist by now.
    ui_->visibilityComboBox->addItem(tr("Beginner"), QVariant::fromValue(NodeVisibility::Beginner));
    ui_->visibilityComboBox->addItem(tr("Expert"), QVariant::fromValue(NodeVisibility::Expert));
    ui_->visibilityComboBox->addItem(tr("Guru"), QVariant::fromValue(NodeVisibility::Guru));
    ui_->showInvisibleNodesCheckBox->hide();
    // A feature's description can change while it stays selected, and no selection signal would
    // report that.
    connect(proxyModel_, &QAbstractItemModel::dataChanged, this, &PropertyDockWidget::refreshDescription);

    // The tool bar's actions must exist before createUseCases connects them, and the search
    // actions before restoreSettings checks them.
    addSearchActions();
    createToolBar();
    createUseCases();
    // Restoring runs before the connections below. Otherwise the first restored value, say the
    // visibility, would trigger saveSettings and overwrite the stored splitter and header states
    // with the defaults before they had been read.
    restoreSettings();
    // Each setting reaches the store as it changes: a program that ends otherwise than by its
    // own end (the X server gone) runs no destructor.
    connect(ui_->visibilityComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PropertyDockWidget::saveSettings);
    // The toggled signal also reports changes made by setChecked, such as wildcard going off
    // because regular expressions went on; triggered would miss those.
    for (QAction* action : {caseSensitiveAction_, wildcardAction_, regExpAction_}) {
        connect(action, &QAction::toggled, this, &PropertyDockWidget::saveSettings);
    }
    connect(ui_->splitter, &QSplitter::splitterMoved, this, &PropertyDockWidget::saveSettings);
    QHeaderView* header = ui_->treeView->header();
    connect(header, &QHeaderView::sectionResized, this, &PropertyDockWidget::saveSettings);
    connect(header, &QHeaderView::sectionMoved, this, &PropertyDockWidget::saveSettings);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &PropertyDockWidget::saveSettings);
}

// Saves while all widgets still exist, then cuts the saving connections before anything is taken
// apart.
PropertyDockWidget::~PropertyDockWidget() {
    saveSettings();
    // What the dock's parts do as they go is no change of the user's.
    for (QObject* part : std::initializer_list<QObject*>{ui_->treeView->header(), ui_->splitter,
                                                          ui_->visibilityComboBox, caseSensitiveAction_,
                                                          wildcardAction_, regExpAction_}) {
        // The widgets and actions are children of the dock and outlive this body. A signal from
        // one of them during its destruction would otherwise run saveSettings, which reads through
        // the deleted ui_.
        disconnect(part, nullptr, this, nullptr);
    }
    // The model's items hold features of the shown camera; they go before the dock's children.
    model_->clearModel();
    // This frees only the structure of pointers; the widgets themselves go with the dock as its
    // children. It comes after clearModel because slots still connected to the model and the
    // selection use ui_.
    delete ui_;
}

// The shortcut works from anywhere in the window, not just from inside the dock. Selecting the old
// search text lets the next key typed replace it.
void PropertyDockWidget::addSearchShortcut() {
    auto* shortcut = new QShortcut(QKeySequence(tr("Ctrl+F", "Search property tree")), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, ui_->lineEdit, [this] {
        ui_->lineEdit->setFocus();
        ui_->lineEdit->selectAll();
    });
}

void PropertyDockWidget::addCopyShortcut() {
    copyShortcut_ = new QShortcut(this);
    copyShortcut_->setWhatsThis(tr("Copy property's value"));
    copyShortcut_->setKey(QKeySequence(QStringLiteral("Ctrl+c")));
    copyShortcut_->setEnabled(true);
    copyShortcut_->setContext(Qt::WindowShortcut);
    // Holding the keys down copies once instead of writing the clipboard over and over.
    copyShortcut_->setAutoRepeat(false);
    connect(copyShortcut_, &QShortcut::activated, this, &PropertyDockWidget::onValueCopy);
}

void PropertyDockWidget::addSearchActions() {
    caseSensitiveAction_ = new QAction(tr("Case sensitive"), this);
    wildcardAction_ = new QAction(tr("Wildcard"), this);
    regExpAction_ = new QAction(tr("Regular expressions"), this);
    searchOptionsMenu_ = new QMenu(this);
    for (QAction* action : {caseSensitiveAction_, wildcardAction_, regExpAction_}) {
        action->setCheckable(true);
        searchOptionsMenu_->addAction(action);
    }
    searchIconAction_ = ui_->lineEdit->addAction(QIcon(QStringLiteral(":img/findText.png")), QLineEdit::LeadingPosition);
    // The checked state stands for "menu asked for": showSearchOptionsMenu opens the menu when it
    // goes on, and applySearchFilter switches it off again.
    searchIconAction_->setCheckable(true);
    connect(searchIconAction_, &QAction::triggered, this, &PropertyDockWidget::showSearchOptionsMenu);
    connect(ui_->lineEdit, &QLineEdit::textChanged, this, &PropertyDockWidget::applySearchFilter);
    connect(caseSensitiveAction_, &QAction::triggered, this, &PropertyDockWidget::applySearchFilter);
    // Wildcard and regular expressions exclude each other, and with both off the text is searched
    // literally. Unchecking the other action by setChecked emits toggled but not triggered, so the
    // filter is applied once per click and the two handlers don't call each other.
    connect(wildcardAction_, &QAction::triggered, this, [this] {
        regExpAction_->setChecked(false);
        applySearchFilter();
    });
    connect(regExpAction_, &QAction::triggered, this, [this] {
        wildcardAction_->setChecked(false);
        applySearchFilter();
    });
}

void PropertyDockWidget::showSearchOptionsMenu(bool checked) {
    if (checked) {
        searchOptionsMenu_->popup(ui_->lineEdit->mapToGlobal(QPoint(0, ui_->lineEdit->height())));
    }
}

// Runs on each change of the search text, including setText from code, and on each click on a
// search option.
void PropertyDockWidget::applySearchFilter() {
    // Filtering moves the current index; that alone must not open an editor.
    const QAbstractItemView::EditTriggers triggers = ui_->treeView->editTriggers();
    ui_->treeView->setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
    searchIconAction_->setChecked(false);
    const QString text = ui_->lineEdit->text();
    proxyModel_->setFilterCaseSensitivity(caseSensitiveAction_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    // The literal text is set in every case, and a pattern call follows if an option is on.
    // Regular expressions are tested first and so win if both options are checked, which
    // restoreSettings can bring about because it sets each one independently.
    proxyModel_->setFilterFixedString(text);
    if (regExpAction_->isChecked()) {
        proxyModel_->setFilterRegExp(text);
    } else if (wildcardAction_->isChecked()) {
        proxyModel_->setFilterWildcard(text);
    }
    // A match may sit deep in the tree, so a search opens every branch. Without a search text the
    // tree goes back to its usual form: depth 1 opens the top items and their children, which
    // makes three levels visible.
    if (!text.isEmpty()) {
        ui_->treeView->expandAll();
    } else {
        ui_->treeView->expandToDepth(1);
    }
    // The saved triggers come back only after the expanding, the last step here that touches the
    // view.
    ui_->treeView->setEditTriggers(triggers);
}

void PropertyDockWidget::createToolBar() {
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBarPropertyTree"));
    toolBar->setMovable(false);
    updateAction_ = toolBar->addAction(QIcon(QStringLiteral(":img/update.png")), tr("Update"));
    updateAction_->setToolTip(tr("Update properties"));
    loadAction_ = toolBar->addAction(QIcon(QStringLiteral(":img/load_settings.png")), tr("Load camera settings"));
    loadAction_->setToolTip(tr("Load camera settings"));
    saveAction_ =
        toolBar->addAction(QIcon(QStringLiteral(":img/save_settings.png")), tr("Save current camera settings"));
    saveAction_->setToolTip(tr("Save current camera settings"));
    // Nothing can be updated, loaded or saved until a camera is shown; onWidgetsUpdate enables the
    // actions then.
    for (QAction* action : {updateAction_, loadAction_, saveAction_}) {
        action->setEnabled(false);
    }
    ui_->verticalLayout->insertWidget(0, toolBar);
}

// The dock is the parent of both use cases, so they go with it, and the file and progress dialogs
// of the load and save use case open over it.
void PropertyDockWidget::createUseCases() {
    updateUseCase_ = new UpdatePropertyTreeUseCase(proxyModel_, this);
    connect(updateAction_, &QAction::triggered, updateUseCase_, [this] { updateUseCase_->updatePropertyTree(); });
    loadStoreUseCase_ = new LoadStoreCameraSettingsUseCase(this);
    connect(loadAction_, &QAction::triggered, loadStoreUseCase_, &LoadStoreCameraSettingsUseCase::loadCameraSettings);
    connect(saveAction_, &QAction::triggered, loadStoreUseCase_, &LoadStoreCameraSettingsUseCase::saveCameraSettings);
    // One task at a time: a second one asked for during a task would only be refused.
    connect(loadStoreUseCase_, &LoadStoreCameraSettingsUseCase::busyChanged, this,
            &PropertyDockWidget::updateLoadStoreActions);
}

void PropertyDockWidget::restoreSettings() {
    // A value that is missing or skipped as unusable takes the default: the first visibility, the
    // options off, the dock, splitter and header as they are.
    RestoredSettings const stored(windowTitle());
    // The accepted range follows the entries in the box: 0 to 2 with the three levels added in the
    // constructor.
    ui_->visibilityComboBox->setCurrentIndex(
        stored.integer(kVisibilityKey, 0, ui_->visibilityComboBox->count() - 1).value_or(0));
    // setChecked emits toggled only, so no filter runs here. The options take effect with the
    // first search text typed.
    caseSensitiveAction_->setChecked(stored.boolean(kCaseSensitiveKey).value_or(false));
    wildcardAction_->setChecked(stored.boolean(kWildcardKey).value_or(false));
    regExpAction_->setChecked(stored.boolean(kRegExpKey).value_or(false));
    stored.restore(kGeometryKey, QStringLiteral("dock geometry"),
                   [this](QByteArray const& bytes) { return restoreGeometry(bytes); });
    stored.restore(kStateKey, QStringLiteral("splitter state"),
                   [this](QByteArray const& bytes) {
                       // The bytes are checked first, and the && keeps those that don't fit from
                       // ever reaching restoreState.
                       return RestoredSettings::splitterStateFits(bytes) && ui_->splitter->restoreState(bytes);
                   });
    stored.restore(headerStateKey(), QStringLiteral("header state"),
                   [this](QByteArray const& bytes) {
                       return RestoredSettings::headerStateFits(bytes) && ui_->treeView->header()->restoreState(bytes);
                   });
    // The key without a Qt version is not read any more, so what is stored under it is dropped.
    Settings::instance()->remove(windowTitle(), kOldHeaderStateKey);
}

// Writes the complete set each time, so any signal can trigger it without saying what changed. It
// reads the form and all three search actions, so it must not run before they exist or after ui_
// is deleted.
void PropertyDockWidget::saveSettings() {
    QMap<QString, QVariant> values;
    values.insert(kVisibilityKey, ui_->visibilityComboBox->currentIndex());
    values.insert(kCaseSensitiveKey, caseSensitiveAction_->isChecked());
    values.insert(kWildcardKey, wildcardAction_->isChecked());
    values.insert(kRegExpKey, regExpAction_->isChecked());
    values.insert(kGeometryKey, saveGeometry());
    values.insert(kStateKey, ui_->splitter->saveState());
    values.insert(headerStateKey(), ui_->treeView->header()->saveState());
    Settings::instance()->setValues(windowTitle(), values);
}

void PropertyDockWidget::setCameraProxy(libkelvane::CameraProxy* proxy) {
    connect(proxy, &libkelvane::CameraProxy::cameraAcquisitionChanged, delegate_,
            &PropertyItemDelegate::onAcquisitionChanged);
}

// The manager must not be null, since its signals are connected here. Nothing is disconnected, so
// a second call with the same manager would make both slots run twice per signal. The use case
// gets the manager too, because without one it reports every camera as unsupported.
void PropertyDockWidget::setCameraManager(const std::shared_ptr<libkelvane::CameraManager>& manager) {
    cameraManager_ = manager;
    loadStoreUseCase_->setCameraManager(manager);
    connect(manager.get(), &libkelvane::CameraManager::cameraAboutToBeRemoved, this,
            &PropertyDockWidget::onCameraAboutToBeRemoved);
    connect(manager.get(), &libkelvane::CameraManager::cameraSelected, this, &PropertyDockWidget::onCameraSelected);
}

// No connect in this code leads here: the name follows the pattern of object and signal that Qt's
// connectSlotsByName binds, so renaming the combo box or the slot would break the link without a
// compile error.
void PropertyDockWidget::on_visibilityComboBox_currentIndexChanged(int index) {
    proxyModel_->setVisibility(static_cast<NodeVisibility>(ui_->visibilityComboBox->itemData(index).toInt()));
}

void PropertyDockWidget::on_showInvisibleNodesCheckBox_stateChanged(int state) {
    proxyModel_->setShowInvisibleNodes(state == Qt::Checked);
}

void PropertyDockWidget::showDescription(const QModelIndex& index) {
    ui_->descriptionTextEdit->setHtml(index.data(PropertyTreeItem::DescriptionRole).toString());
}

// The first argument holds only what was newly selected. When a selection is merely taken away it
// is empty, and the description is cleared.
void PropertyDockWidget::onSelectionChanged(const QItemSelection& selected, const QItemSelection& /*deselected*/) {
    const QModelIndexList indexes = selected.indexes();
    if (!indexes.isEmpty() && indexes.first().isValid()) {
        showDescription(indexes.first());
    } else {
        ui_->descriptionTextEdit->clear();
    }
}

void PropertyDockWidget::refreshDescription(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    const QModelIndexList selected = ui_->treeView->selectionModel()->selectedIndexes();
    if (selected.isEmpty() || !selected.first().isValid()) {
        return;
    }
    const QModelIndex index = selected.first();
    // Indexes compare by row first, then by column. With (3,0) selected, a change from (3,0) to
    // (3,1) includes it and the text is read again; a change from (5,0) to (5,1) does not, as
    // (3,0) sorts before it.
    if (!(index < topLeft) && !(bottomRight < index)) {
        showDescription(index);
    }
}

// A key without a camera is allowed: the list of trees stays empty, which empties the model.
void PropertyDockWidget::onCameraSelected(QString key) {
    cameraKey_ = key;
    // Drops the link to the camera shown before, so that its late reports no longer refresh the
    // dock.
    disconnect(cameraDataConnection_);
    QList<libkelvane::Features*> trees;
    libkelvane::CameraInterface* camera = cameraManager_ ? cameraManager_->getCamera(key) : nullptr;
    if (camera != nullptr) {
        for (libkelvane::Features* tree : camera->getFeatures()) {
            trees.append(tree);
        }
        // The support test reads the vendor and firmware from caches that may fill only after
        // the selection: it is asked again when they report their values.
        cameraDataConnection_ = connect(camera, &libkelvane::CameraInterface::dataChanged, this,
                                        [this](const QString& name, const QVector<int>& roles) {
                                            // An empty list of roles means that any role may have
                                            // changed, as in Qt's own dataChanged signal, so it
                                            // counts as a change of the value.
                                            if ((name == QLatin1String("DeviceVendorName") ||
                                                 name == QLatin1String("DeviceFirmwareVersion")) &&
                                                (roles.isEmpty() || roles.contains(libkelvane::Feature::ValueRole))) {
                                                onWidgetsUpdate();
                                            }
                                        });
    }
    model_->populateFeatures(trees);
    // Must follow populateFeatures, because it judges by the number of rows now in the tree.
    onWidgetsUpdate();
}

// Runs while the camera still exists, so the model can let go of its features in time. The removal
// of a camera that isn't shown changes nothing here.
void PropertyDockWidget::onCameraAboutToBeRemoved(const QString& key) {
    if (key != cameraKey_) {
        return;
    }
    cameraKey_.clear();
    disconnect(cameraDataConnection_);
    // The search text has to go as well: onWidgetsUpdate takes the tree for empty only if there
    // are no rows and no search text, and would otherwise leave the widgets enabled without a
    // camera.
    ui_->lineEdit->setText(QString());
    model_->clearModel();
    onWidgetsUpdate();
}

// Kept apart from onWidgetsUpdate because the start and end of a load or save come here directly:
// the buttons change, but the user's expanded branches and the description stay as they are.
void PropertyDockWidget::updateLoadStoreActions() {
    const bool empty = proxyModel_->rowCount() == 0 && ui_->lineEdit->text().isEmpty();
    std::string reason;
    const bool supported = loadStoreUseCase_->isSupportedForCamera(cameraKey_, &reason);
    const bool idle = !loadStoreUseCase_->isBusy();
    loadAction_->setEnabled(!empty && supported && idle);
    saveAction_->setEnabled(!empty && supported && idle);
    // The use case clears the reason first and gives one only for firmware that is too old or a
    // camera without streamable nodes. In other cases, such as no camera at all, the plain tips
    // are set, which also removes a reason left from an earlier camera.
    if (supported || reason.empty()) {
        loadAction_->setToolTip(tr("Load camera settings"));
        saveAction_->setToolTip(tr("Save current camera settings"));
    } else {
        const QString why = tr(reason.c_str());
        loadAction_->setToolTip(tr("Load camera settings") + QStringLiteral("\n\n") + why);
        saveAction_->setToolTip(tr("Save current camera settings") + QStringLiteral("\n\n") + why);
    }
}

void PropertyDockWidget::onWidgetsUpdate() {
    // No rows alone doesn't mean no camera: a search without a match hides them all. Were the
    // search field disabled then, the user could not clear the text again.
    const bool empty = proxyModel_->rowCount() == 0 && ui_->lineEdit->text().isEmpty();
    updateAction_->setEnabled(!empty);
    updateLoadStoreActions();
    for (QWidget* widget : {static_cast<QWidget*>(ui_->visibilityComboBox),
                            static_cast<QWidget*>(ui_->showInvisibleNodesCheckBox), static_cast<QWidget*>(ui_->lineEdit),
                            static_cast<QWidget*>(ui_->treeView), static_cast<QWidget*>(ui_->descriptionTextEdit)}) {
        widget->setEnabled(!empty);
    }
    ui_->descriptionTextEdit->clear();
    ui_->treeView->expandToDepth(1);
}

namespace {

// Accepts the representation either as the enumeration type itself or as a plain number. A missing
// one fails the conversion, leaves ok false and so counts as not hexadecimal.
bool isHexNumber(const QModelIndex& index) {
    if (index.data(PropertyTreeItem::TypeRole).toInt() != static_cast<int>(torv::core::nodes::NodeType::Integer)) {
        return false;
    }
    const QVariant representation = index.data(PropertyTreeItem::RepresentationRole);
    bool ok = false;
    const int number = representation.toInt(&ok);
    return representation.userType() == qMetaTypeId<torv::core::nodes::NodeRepresentation>()
               ? representation.value<torv::core::nodes::NodeRepresentation>() ==
                     torv::core::nodes::NodeRepresentation::HexNumber
               : ok && number == static_cast<int>(torv::core::nodes::NodeRepresentation::HexNumber);
}

}  // namespace

void PropertyDockWidget::onValueCopy() {
    if (proxyModel_->rowCount() == 0) {
        return;
    }
    QVariant value;
    // The focus decides what is copied: the marked text if the user is in the description,
    // otherwise the value of the tree's current row.
    if (ui_->descriptionTextEdit->hasFocus()) {
        value = ui_->descriptionTextEdit->textCursor().selectedText();
    } else {
        const QModelIndex current = ui_->treeView->currentIndex();
        value = current.data(PropertyTreeItem::ValueRole);
        if (value.isValid() && isHexNumber(current)) {
            // As shown ("0xFF"): the form a hexadecimal editor reads back as the same value.
            value = current.sibling(current.row(), 1).data(Qt::EditRole);
        }
    }
    // Without a current row, or for one that has no value, the clipboard keeps its content.
    if (value.isValid()) {
        QApplication::clipboard()->setText(value.toString(), QClipboard::Clipboard);
    }
}

bool PropertyDockWidget::event(QEvent* event) {
    if (event->type() == QEvent::ContextMenu && dynamic_cast<QContextMenuEvent*>(event) != nullptr) {
        onValueCopy();
        event->accept();
    }
    bool const handled = QDockWidget::event(event);
    // Its place and size as the user leaves them (a floating dock's above all).
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible()) {
        // The test for visibility keeps out moves and resizes of a hidden dock, such as those
        // before it is first shown, which would otherwise be stored as the user's choice.
        saveSettings();
    }
    return handled;
}

void PropertyDockWidget::changeEvent(QEvent* event) {
    QDockWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The form sets no title, so a change of language leaves the window title alone, and with
        // it the name of the settings group.
        ui_->retranslateUi(this);
    }
}
