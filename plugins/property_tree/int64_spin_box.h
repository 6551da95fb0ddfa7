#pragma once
// Spin boxes for 64-bit integers: Int64SpinBox keeps its own value, range, step, prefix and suffix;
// HexSpinBox shows and accepts the value as upper-case hexadecimal digits behind "0x". The
// value is not bounded by the range: the program and the user may leave it outside.

#include <QAbstractSpinBox>
#include <QString>

class QMenu;

class Int64SpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit Int64SpinBox(QWidget* parent = nullptr);

    qint64 value() const { return value_; }
    void setMinimum(qint64 minimum) { minimum_ = minimum; }
    qint64 minimum() const { return minimum_; }
    void setMaximum(qint64 maximum) { maximum_ = maximum; }
    qint64 maximum() const { return maximum_; }
    void setSingleStep(qint64 step) { singleStep_ = step; }
    qint64 singleStep() const { return singleStep_; }
    void setPrefix(const QString& prefix);
    QString prefix() const { return prefix_; }
    // Shown behind the number (a unit); the user's typing leaves it in place.
    void setSuffix(const QString& suffix);
    QString suffix() const { return suffix_; }

    QValidator::State validate(QString& input, int& pos) const override;
    StepEnabled stepEnabled() const override;
    virtual qint64 valueFromText(const QString& text) const;
    virtual QString textFromValue(qint64 value) const;
    // Whether valueFromText reads the text as a number at all.
    virtual bool isNumber(const QString& text) const;

    // The line edit's standard menu with the step and limit actions; the caller owns it.
    QMenu* createContextMenu();

signals:
    void valueChanged(QString text);
    void valueChanged(qlonglong value);

public slots:
    void setValue(qlonglong value);
    void stepUp();
    void stepDown();
    void stepBy(int steps) override;

protected slots:
    void onLineTextChange(QString line);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void updateEdit();
    // Selects the number behind the prefix.
    void selectAll();

private slots:
    void toMaximum();
    void toMinimum();
    void showValueUnlessTyped();

private:
    void step(bool up);
    // The line edit's text without the suffix.
    QString withoutSuffix(const QString& text) const;

    qint64 value_ = 0;
    qint64 singleStep_ = 0;
    qint64 maximum_ = 0;
    qint64 minimum_ = 0;
    QString prefix_;
    QString suffix_;
};

class HexSpinBox : public Int64SpinBox {
    Q_OBJECT
public:
    explicit HexSpinBox(QWidget* parent = nullptr);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    qint64 valueFromText(const QString& text) const override;
    QString textFromValue(qint64 value) const override;
    bool isNumber(const QString& text) const override;
};
