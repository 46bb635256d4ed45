/* The network's weight literals, embedded byte for byte from the weight file that the build names in
   QUELLAR2_WEIGHTS_FILE (resources/network_weights.txt; the configuration fails without it), followed by
   a terminating zero. Assembling the file in keeps the build fast: no generated multi-megabyte source. */
    .section .rodata.quellar2_weights,"a",@progbits
    .globl quellar2WeightText
    .hidden quellar2WeightText
    .type quellar2WeightText, @object
    .balign 16
quellar2WeightText:
    .incbin QUELLAR2_WEIGHTS_FILE
quellar2WeightTextEnd:
    .byte 0
    .size quellar2WeightText, . - quellar2WeightText

    .globl quellar2WeightTextSize
    .hidden quellar2WeightTextSize
    .type quellar2WeightTextSize, @object
    .balign 8
quellar2WeightTextSize:
    .quad quellar2WeightTextEnd - quellar2WeightText
    .size quellar2WeightTextSize, 8

    .section .note.GNU-stack,"",@progbits
