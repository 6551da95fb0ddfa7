#pragma once
// Draws and edits the cells of the property tree: names as rich text with the first search
// match marked, check boxes and "Execute" buttons acting in place, and one editor per node type
// and representation. An editor writes only a value the user changed.

#include <QModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVariant>
#include <QVector>

class QSortFilterProxyModel;

class PropertyItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PropertyItemDelegate(QSortFilterProxyModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    void paintText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintWidget(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // The editor made last and still open; null when none is.
    QWidget* currentEditor() const { return currentEditor_; }

public slots:
    void onAcquisitionChanged(bool started);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private slots:
    void onValueChanged();
    void onRowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);

private:
    QVariant editorValue(QWidget* editor, const QModelIndex& index) const;

    QSortFilterProxyModel* const proxyModel_;
    int buttonState_;
    QPersistentModelIndex pressedIndex_;
    // A check box clicked again before the camera answered toggles from the value asked last, not
    // from the one still shown: the writes land later, each showing in the row once (its value, or
    // the camera's own again when it fails). Once every answer has shown, the row is the base again.
    struct AskedToggle {
        QPersistentModelIndex index;
        bool value;
        int unanswered;
    };
    QVector<AskedToggle> askedToggles_;
    mutable QPointer<QWidget> currentEditor_;
};
