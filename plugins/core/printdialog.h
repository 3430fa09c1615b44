#ifndef CORE_PRINTDIALOG_H
#define CORE_PRINTDIALOG_H

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// The reader's print dialog: the printers as the print library lists them (the default one
// selected, busy ones marked) or a PDF file, and the print options. Its result is the print
// request in the print library's JSON form, which the framework's print setting reads.
class PrintDialog : public QDialog
{
    Q_OBJECT
public:
    PrintDialog(
        const QString &documentPath, int pageCount, int currentPage, QWidget *parent = nullptr);
    ~PrintDialog() override;

    // The request for what the dialog shows now: compact JSON with sorted keys.
    QString RequestJson() const;
    // Printers offered, in list order (the file entry is not among them).
    QStringList PrinterNames() const;

private:
    void UpdateDestination();
    void ChooseFile();

    QString m_DocumentPath;
    QComboBox *m_Printer = nullptr;
    QLineEdit *m_File = nullptr;
    QRadioButton *m_AllPages = nullptr;
    QRadioButton *m_CurrentPage = nullptr;
    QRadioButton *m_RangePages = nullptr;
    QLineEdit *m_Range = nullptr;
    QComboBox *m_PageSet = nullptr;
    QSpinBox *m_Copies = nullptr;
    QCheckBox *m_Collate = nullptr;
    QComboBox *m_Duplex = nullptr;
    QComboBox *m_Colour = nullptr;
    QComboBox *m_Paper = nullptr;
    QComboBox *m_Scaling = nullptr;
    QComboBox *m_Orientation = nullptr;
    int m_Current = 0;
};

#endif // CORE_PRINTDIALOG_H
