; A second .comm of a symbol whose first size was a label: the size check
; reads the label's section offset before the sections are formed.
        .text
lab:
        .comm z, lab
        .comm z, 4
