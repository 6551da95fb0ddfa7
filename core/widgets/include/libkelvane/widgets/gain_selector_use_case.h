#pragma once
// Chooses the "GainSelector" entry of one gain channel. The channel "All" owns the entries
// "All", "AnalogAll" and "DigitalAll", a colour channel such as "Red" owns "Red", "AnalogRed"
// and "DigitalRed"; of these, the channel offers the ones the camera has with "Gain" available
// under them. Entries go by their symbolic names, as the selector's value does.

#include <QStringList>

#include <libkelvane/widgets/feature_use_cases.h>

namespace libkelvane {

class GainSelectorUseCase : public FeatureChangedUseCase {
    Q_OBJECT
public:
    // Relays the changes of "GainSelector", and on every camera change announces its entries
    // and value anew, also when the new camera has no selector or none is selected.
    GainSelectorUseCase(CameraProxy* proxy, const QString& channel, QObject* parent);

    QString channel() const { return channel_; }
    // The channel's entries in the selector's order; empty without a camera or a selector.
    QStringList getSelectors() const;
    // The camera's current entry when it is one of the channel's, else an empty text.
    QString getSelector() const;
    // Writes an entry of the channel; any other text writes nothing.
    void setSelector(const QString& entry);
    // "Gain" is available under at least one of the channel's entries.
    bool isGainImplemented() const;

private slots:
    void onCameraChanged();

private:
    bool ownsEntry(const QString& symbolic) const;

    QString channel_;
    FeatureUseCase* selector_;
};

}  // namespace libkelvane
