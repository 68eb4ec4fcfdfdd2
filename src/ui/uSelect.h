#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
struct TAppValues;

// The product model chooser: sets SelectType (11..16) and, for the analog
// types 13 and 14, the sensor flags. Its result is the chosen type, or 0
// when the user closed it (the program then ends).
class TFrmSelect : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmSelect(TAppValues &values, QWidget *parent = nullptr);

    // Message boxes go through this hook so that tests can read them; by
    // default a modal information box.
    using TMessageHook = std::function<void(const QString &text)>;
    void setMessageHook(TMessageHook hook) { FMessage = std::move(hook); }

    static QString ChineseAndEnglish(const char *chinese, const char *english);

    void FormShow();
    void cbbProductTypePropertiesChange();
    void cxButtonSureClick();
    void cxButtonCloseClick();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void ShowMessage(const QString &text);

    TAppValues &FValues;
    QLabel *FLabel1;
    QLabel *FLabel2;
    QComboBox *FProduct;
    QComboBox *FTransducer;
    QPushButton *FSure;
    QPushButton *FClose;
    TMessageHook FMessage;
};
