#pragma once
#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tavrel {

// A typed input that carries its own caption: a caption area at its left (the
// caption's size plus its spacing) followed by the input, or, with the caption
// above, a band of 15 over the input.
class SettingInput : public QWidget {
    Q_OBJECT
public:
    enum class Type { Text, MultiText, Integer, Real, Date, Time };
    SettingInput(Type type, QWidget* parent);

    Type type() const { return mType; }
    QLabel* captionLabel() const { return mCaption; }
    // The one-line editor of every type but MultiText.
    QLineEdit* lineEdit() const { return mLine; }
    QPlainTextEdit* textEdit() const { return mMulti; }
    QWidget* editor() const;

    void setCaption(const QString& caption);
    QString caption() const;
    void setCaptionAlignment(int alignment);   // 0 left, 1 right
    int captionSize() const { return mCaptionSize; }
    int captionSpacing() const { return mCaptionSpacing; }
    void setCaptionSize(int size);
    void setCaptionSpacing(int spacing);
    void setCaptionAbove(bool above);
    bool captionAbove() const { return mCaptionAbove; }

    QString text() const;
    void setText(const QString& text);
    void setReadOnly(bool readOnly);
    void setMaxLength(int length);
    void setNoSpaces(bool refuse);
    // Number limits; a typed number is held within them.
    void setLimits(double minimum, double maximum);
    void setNumberFormat(const QString& format) { mNumberFormat = format; }
    QString numberFormat() const { return mNumberFormat; }
    // The typed value: a number, a date or a time; Null when empty or not one.
    QVariant value() const;
    void setValue(const QVariant& value);
    void setFocusToInput();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    Type mType;
    QLabel* mCaption = nullptr;
    QLineEdit* mLine = nullptr;
    QPlainTextEdit* mMulti = nullptr;
    int mCaptionSize = 0;
    int mCaptionSpacing = 0;
    bool mCaptionAbove = false;
    QString mNumberFormat;
};

} // namespace tavrel
