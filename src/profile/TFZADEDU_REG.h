#pragma once

#include <QDialog>

class MessageBoxes;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QShowEvent;

// The operator profile dialog: edits the profile file in `profileFolder` and nothing else.
// Created once and kept between openings, so its fields carry over where the file is silent.
class TFZADEDU_REG : public QDialog {
    Q_OBJECT

public:
    TFZADEDU_REG(const QString& profileFolder, MessageBoxes& boxes, QWidget* parent = nullptr);

    static const QSize OuterSize;

    // Fills the fields from the profile file; runs at each opening.
    void FormActivate();
    // Saves the fields to the profile file and closes with Accepted, saved or not.
    void BitBtn1Click();
    void BTN_CANCELARClick();
    void CancelareSair1Click();

    QLabel* Label1;
    QLineEdit* EDIT_ID_ZADEDU;
    QLabel* Label5;
    QLineEdit* EDIT_ATENDENTE_ZADEDU;
    QLabel* Label2;
    QLineEdit* EDIT_SENHA_ZADEDU;
    QLabel* Label3;
    QComboBox* CBX_ESTACAO;
    QLabel* Label8;
    QLineEdit* Edit1;
    QLabel* Label6;
    QLineEdit* EDIT_BOASVINDAS;
    QLabel* Label7;
    QLineEdit* EDIT_ENCERRAMENTO;
    QPushButton* BitBtn1;
    QPushButton* BTN_CANCELAR;

    QMenuBar* MainMenu1;
    QMenu* Registro1;
    QAction* ConfirmarInformaes1;
    QAction* CancelareSair1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createFields();
    void createButtons();
    void createMenu();
    void chainTabOrder();
    void selectWorkstation(const QString& code);
    QMargins expectedFrame() const;

    QWidget* m_client;
    QString m_profileFolder;
    MessageBoxes& m_boxes;
};
