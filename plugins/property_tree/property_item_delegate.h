#pragma once
// Draws and edits the cells of the property tree: names as rich text with the first search
// match marked, check boxes and "Execute" buttons acting in place, and one editor per node type
// and representation. An editor writes only a value the user changed.

#include <QModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVariant>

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

private:
    QVariant editorValue(QWidget* editor, const QModelIndex& index) const;

    QSortFilterProxyModel* const proxyModel_;
    int buttonState_;
    QPersistentModelIndex pressedIndex_;
    mutable QPointer<QWidget> currentEditor_;
};
