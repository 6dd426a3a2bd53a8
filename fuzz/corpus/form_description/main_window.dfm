object Form1: TForm1
  Left = 314
  Top = 279
  Width = 384
  Height = 278
  Caption = 'Quillmere'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 13
  object Label1: TLabel
    Left = 304
    Top = 8
    Width = 42
    Height = 13
    Caption = '--------------'
  end
  object StringGrid1: TStringGrid
    Left = 0
    Top = 0
    Width = 297
    Height = 233
    ColCount = 3
    DefaultColWidth = 90
    DefaultRowHeight = 25
    RowCount = 256
    ScrollBars = ssVertical
    TabOrder = 0
  end
  object Button1: TButton
    Left = 304
    Top = 32
    Width = 57
    Height = 25
    Caption = 'Find'
    TabOrder = 1
    OnClick = Button1Click
  end
end
