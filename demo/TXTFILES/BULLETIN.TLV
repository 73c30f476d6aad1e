`A11:ษออออออออออออออออออออออออออออออออออออออออออออออป
บ`A15:  Vorlap Demo BBS - bulletin                  `A11:บ
ศออออออออออออออออออออออออออออออออออออออออออออออผ

`A14:  The poll is open: every caller votes once, the flag A3
  in the caller record remembers who has voted.

`A7:  This screen is BULLETIN.TLV in the display files,
  shown by the sysop command of Alt-F1 ("#BULLETIN").
